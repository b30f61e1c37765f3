/*
 * Asks in one EXISTS query whether the parent run, its step run, that step's attempt and the
 * runtime binding all still match the invocation, and turns a "no" into a refusal.
 */
#include "task_calls/invocations/parent_call_guard.h"

#include "store/sqlite/query.h"

namespace tovik::task_calls {

Result<> require_parent_call_current(store::Database& connection, const TaskCallInvocation& invocation,
                                     ParentPause pause) {
    // The attempt number ties the call to one try of the step: an invocation made at attempt 1
    // stops matching once attempt_count is 2. ?5 switches the paused branch on; when it is false
    // only a running parent can match.
    bool current = TRY(store::query_bool(connection, R"sql(
SELECT EXISTS(SELECT 1 FROM worker_runs r JOIN worker_step_runs s ON s.worker_run_id=r.id
JOIN execution_runtime_bindings b ON b.run_id=r.id AND b.worker_id=r.worker_id
WHERE r.id=?1 AND s.id=?2 AND s.attempt_count=?3 AND s.status='waiting_for_child'
  AND EXISTS(SELECT 1 FROM worker_step_attempts a WHERE a.worker_step_run_id=s.id AND a.worker_run_id=r.id
             AND a.attempt_number=s.attempt_count AND a.status='running')
  AND b.profile_id=?4
  AND ((r.status='running' AND b.control_state='waiting_for_child')
    OR (?5 AND r.status='paused' AND b.control_state IN ('paused','takeover','needs_attention'))))
)sql",
                                         invocation.parent_run_id, invocation.parent_step_run_id,
                                         invocation.parent_attempt, invocation.parent_profile_id,
                                         pause == ParentPause::allowed));
    if (!current)
        return fail("The parent call is no longer current; this callback cannot change it");
    return {};
}

}  // namespace tovik::task_calls
