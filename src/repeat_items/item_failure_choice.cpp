/*
 * Looks up the repeated group that a failed step run belongs to and carries out the failure policy
 * stored with it. apply_saved_item_failure_choice makes one query that answers both whether the
 * step counts and which policy applies, then calls skip_item or stop_group. Neither opens a
 * transaction: they write several tables one after another, and an error midway leaves the earlier
 * writes for the caller to roll back.
 */
#include "repeat_items/item_failure_choice.h"

#include <string>

#include <nlohmann/json.hpp>

#include "run_records/attempt_writes.h"
#include "run_records/step_run_sweeps.h"
#include "run_records/step_run_transitions.h"
#include "store/app_tables/activity.h"
#include "store/time_and_ids/clock.h"
#include "store/sqlite/query.h"
#include "store/row_readers/row_readers.h"

namespace tovik::repeat_items {
namespace {

struct FailedBodyStep {
    std::string group_step_run_id;
    std::int64_t iteration = 0;
    std::string policy;
};

Result<FailedBodyStep> read_failed_body_step_row(const store::Row& row) {
    return FailedBodyStep{TRY(row.text(0)), TRY(row.integer(1)), TRY(row.text(2))};
}

Result<> skip_item(store::Database& connection, std::string_view run_id, std::string_view step_run_id,
                   std::string_view error, const FailedBodyStep& failed) {
    std::int64_t now = store::now_ms();
    TRY(run_records::skip_iteration_body_steps(connection, failed.group_step_run_id, failed.iteration, now, error));
    TRY(run_records::fail_current_attempt(connection, step_run_id, now, error));
    // Only the error text is written to the iteration here. Its final status comes when
    // advance_repeat_group finds the body steps completed or skipped and records the iteration;
    // that update leaves error_message alone.
    TRY(store::execute(connection,
                             "UPDATE repeat_item_iterations SET error_message=?3 WHERE parent_step_run_id=?1 AND "
                             "iteration_index=?2",
                             failed.group_step_run_id, failed.iteration, error));
    auto worker = TRY(store::query_row(connection, "SELECT worker_id FROM worker_runs WHERE id=?1",
                                       store::read_text_row, run_id));
    if (!worker)
        return fail("Query returned no rows");
    std::string message = "Item ";
    // Iterations count from 0 but messages count from 1, so iteration 2 is reported as "Item 3".
    message.append(std::to_string(failed.iteration + 1));
    message.append(" could not finish and was skipped using the group's saved choice.");
    return store::record_activity(connection, *worker, run_id, "repeat_item_skipped", message,
                                  {{"stepRunId", step_run_id},
                                   {"parentStepRunId", failed.group_step_run_id},
                                   {"iterationIndex", failed.iteration},
                                   {"reason", error}});
}

Result<> stop_group(store::Database& connection, std::string_view error, const FailedBodyStep& failed) {
    // Once the status is no longer 'active', the lookup in apply_saved_item_failure_choice finds
    // no row for this group, so its policy is not applied a second time.
    TRY(store::execute(connection,
                             "UPDATE repeat_item_runs SET status='aborted',completed_at=?2 WHERE parent_step_run_id=?1",
                             failed.group_step_run_id, store::now_ms()));
    TRY(store::execute(connection,
                             "UPDATE repeat_item_iterations SET status='failed',error_message=?3,completed_at=?4 WHERE "
                             "parent_step_run_id=?1 AND iteration_index=?2",
                             failed.group_step_run_id, failed.iteration, error, store::now_ms()));
    // A group step that is not iterating cannot be failed from here. That is answered as an error
    // rather than ignored, so the caller's rollback also undoes the two updates above.
    if (!TRY(run_records::fail_step_run(
            connection, failed.group_step_run_id,
            {.from = {records::step_run_statuses::iterating}, .at = store::now_ms(), .error = error})))
        return fail("The repeated group changed before it could stop.");
    TRY(run_records::fail_running_attempts(connection, failed.group_step_run_id, store::now_ms(), error));
    return {};
}

}  // namespace

Result<ItemFailureOutcome> apply_saved_item_failure_choice(store::Database& connection, std::string_view run_id,
                                                           std::string_view step_run_id, std::string_view error) {
    // The match on current_iteration leaves out steps of earlier items, and kind='body' leaves out
    // other children of the group. Both the step run and the worker run must match, so a step
    // paired with another run finds no row.
    auto failed = TRY(store::query_row(
        connection,
        "SELECT l.parent_step_run_id,c.iteration_index,l.failure_policy FROM repeat_item_children c JOIN "
        "repeat_item_runs l ON l.parent_step_run_id=c.parent_step_run_id WHERE c.step_run_id=?1 AND "
        "l.worker_run_id=?2 AND l.status='active' AND c.iteration_index=l.current_iteration AND c.kind='body'",
        read_failed_body_step_row, step_run_id, run_id));
    if (!failed)
        return ItemFailureOutcome::not_in_group;
    if (failed->policy == "skip") {
        TRY(skip_item(connection, run_id, step_run_id, error, *failed));
        return ItemFailureOutcome::item_skipped;
    }
    if (failed->policy == "stop") {
        TRY(stop_group(connection, error, *failed));
        return ItemFailureOutcome::group_stopped;
    }
    // Any other stored policy ends here without a write.
    return ItemFailureOutcome::left_to_engine;
}

}  // namespace tovik::repeat_items
