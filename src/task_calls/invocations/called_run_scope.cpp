/*
 * Decides whether a run is a called child, proves the call behind it and works out which websites
 * it may use. verify_called_run_scope compares two marks, the run's execution mode and an
 * invocation row that names the run as its child; both must agree before the frozen copy is loaded
 * and proven. Callers have to keep an empty result, which means no called child, apart from a
 * failure, which means refused.
 */
#include "task_calls/invocations/called_run_scope.h"

#include "store/sqlite/query.h"
#include "task_calls/invocations/frozen_invocation.h"
#include "task_calls/invocations/invocation.h"

namespace tovik::task_calls {

namespace {

struct RunIdentity {
    std::string worker_id;
    std::string execution_mode;
    std::optional<std::string> invocation_id;  // the invocation that names the run its child
};

// A NULL mode becomes an empty text, which differs from "call_task" and so counts as an ordinary
// mode. A NULL third column means that no invocation names the run.
Result<RunIdentity> read_run_identity(const store::Row& row) {
    return RunIdentity{TRY(row.text(0)), TRY(row.optional_text(1)).value_or(""), TRY(row.optional_text(2))};
}

}  // namespace

Result<std::optional<VerifiedCallScope>> verify_called_run_scope(store::Database& connection, std::string_view run_id) {
    // An invocation names a run as its child at most once.
    auto run = TRY(store::query_row(connection,
                                    "SELECT r.worker_id,r.execution_mode,(SELECT c.id FROM task_call_invocations c "
                                    "WHERE c.child_run_id=r.id) FROM worker_runs r WHERE r.id=?1",
                                    read_run_identity, run_id));
    if (!run)
        return std::optional<VerifiedCallScope>{};
    const std::optional<std::string>& id = run->invocation_id;
    if (!id) {
        // Refused rather than answered with an empty result, which would tell the caller that no
        // call scope limits this run.
        if (run->execution_mode == "call_task")
            return fail("This called run has no verified invocation scope; browser access is blocked.");
        return std::optional<VerifiedCallScope>{};
    }
    if (run->execution_mode != "call_task")
        return fail("The called run's execution identity changed; browser access is blocked.");
    TaskCallInvocation invocation = TRY(load_task_call_invocation(connection, *id));
    records::FrozenInvocation frozen = TRY(load_verified_frozen_invocation(connection, invocation));
    // The loader has matched the frozen task with the invocation row; this ties the run's own row
    // to that same task.
    if (frozen.definition.task_id != run->worker_id)
        return fail("The called run no longer belongs to its pinned task.");
    VerifiedCallScope scope{invocation.id,
                            invocation.parent_run_id,
                            invocation.parent_step_run_id,
                            invocation.child_run_id,
                            invocation.child_profile_id,
                            invocation.status,
                            frozen.inherited_authority,
                            frozen.definition.permissions.browser_origins};
    // Leaves the intersection: declared {a, b} with inherited {b, c} gives {b}. An inherited
    // authority with no origins leaves none, whereas a missing authority leaves the declared set
    // as it is.
    if (scope.inherited_authority)
        std::erase_if(scope.origins, [&](const std::string& origin) {
            return !scope.inherited_authority->origins.contains(origin);
        });
    return std::optional<VerifiedCallScope>(std::move(scope));
}

}  // namespace tovik::task_calls
