#include "runs/recovery/failed_run_retry.h"

#include <string>

#include "items/live/repeat_group_guard.h"
#include "marketplace/run_authority.h"
#include "run_records/run_transitions.h"
#include "run_records/step_run_sweeps.h"
#include "run_records/worker_status.h"
#include "runs/control/execution_control_state.h"
#include "runs/locations/execution_modes.h"
#include "runs/recovery/gone_page_repair.h"
#include "store/carriers/run_carriers.h"
#include "store/time_and_ids/clock.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "task_calls/invocations/open_task_call.h"
#include "workers/definition/live_run_guard.h"

namespace tovik::runs {

namespace {

constexpr std::string_view no_longer_current = "This failed run is no longer current. Reopen it before retrying.";
constexpr std::string_view linked_child_invocation = "Review the linked child invocation before retrying this run.";

struct FailedRun {
    std::string worker_id;
    std::string execution_mode;
};

// Matching through the bindings view serves browser profiles and local sessions alike, and
// refuses a run shown in an owner other than its own.
Result<std::optional<FailedRun>> find_failed_run(store::Database& connection, std::string_view runtime_id,
                                                 std::string_view run_id) {
    auto statement = TRY(connection.prepare(
        "SELECT r.worker_id,r.execution_mode FROM execution_runtime_bindings b JOIN worker_runs r ON "
        "r.id=b.run_id WHERE b.profile_id=?1 AND r.id=?2 AND r.status='failed'"));
    TRY(statement.bind_all(runtime_id, run_id));
    if (!TRY(statement.step()))
        return std::optional<FailedRun>{};
    return std::optional<FailedRun>(FailedRun{TRY(statement.row().text(0)), TRY(statement.row().text(1))});
}

}  // namespace

Result<std::int64_t> requeue_failed_step_runs(store::Database& connection, std::string_view run_id) {
    return run_records::requeue_failed_step_runs_for_retry(connection, run_id);
}

Result<bool> has_iterating_repeat_group(store::Database& connection, std::string_view run_id) {
    return store::query_bool(
        connection,
        "SELECT EXISTS(SELECT 1 FROM repeat_item_runs l JOIN worker_step_runs p ON p.id=l.parent_step_run_id "
        "WHERE l.worker_run_id=?1 AND l.status='active' AND p.status='iterating')",
        run_id);
}

Result<> retry_failed_run_in_browser(store::Database& connection, std::string_view runtime_id,
                                     std::string_view run_id) {
    auto run = TRY(find_failed_run(connection, runtime_id, run_id));
    if (!run)
        return fail(std::string(no_longer_current));

    // A run whose frozen marketplace authority no longer verifies cannot go on; the
    // authority itself is not needed here.
    TRY(marketplace::load_or_freeze_marketplace_run_authority(connection, run_id));

    if (run->execution_mode == "call_task")
        return fail(std::string(linked_child_invocation));
    if (TRY(task_calls::find_open_task_call_for_run(connection, run_id)))
        return fail(std::string(linked_child_invocation));

    TRY(workers::ensure_worker_free_to_run(connection, run->worker_id, runtime_id));
    TRY(items::check_repeat_group_not_stopped(connection, run_id));

    // Typing and clicks whose page ended with an earlier process are made again on the page
    // the run opens now, before the step it stopped at.
    store::CarrierCheck carriers(connection, store::RepairTime::later);
    // A run whose page went after an action it keeps as done goes on only where it stood: not
    // past a form whose answer only sending it again would bring back.
    if (auto refusal = TRY(read_retry_refusal(connection, run_id, carriers)))
        return fail(*refusal);
    std::int64_t requeued = TRY(requeue_lost_page_actions(connection, run_id, carriers));
    requeued += TRY(requeue_failed_step_runs(connection, run_id));
    bool iterating = TRY(has_iterating_repeat_group(connection, run_id));
    if (requeued == 0 && !iterating)
        return fail("There is no failed step to try again.");

    TRY(run_records::resume_run(connection, run_id, run_records::k_failed_run_retried));

    std::int64_t now = store::now_ms();
    if (!is_isolated_test_mode(run->execution_mode)) {
        TRY(run_records::mark_worker_running(connection, run->worker_id, now));
    }

    // The owner follows the run whatever state it was left in; whether a row changed does
    // not matter to the retry.
    TRY(update_execution_control_state(connection, runtime_id, run_id, "running", now, std::nullopt));
    return {};
}

}  // namespace tovik::runs
