/*
 * Settles or requeues step runs in bulk, mostly by run id and current status, with one update per
 * function. Rows outside the listed statuses are not touched, so repeating a sweep that moves rows
 * out of those statuses finds nothing more to do. Failing and requeueing work as a pair: the
 * requeue functions pick up rows by the failed status that the failing ones leave. Sweeps of
 * repeated groups also read the group tables, which they do not change.
 */
#include "run_records/step_run_sweeps.h"

#include <string>

#include "run_records/owner_statement.h"
#include "run_records/run_update.h"
#include "run_records/website_action_approval.h"

namespace tovik::run_records {

using detail::StepRunUpdate;
using detail::when_website_changing;
using detail::write;

namespace {

namespace status = records::step_run_statuses;

// A body step of an item that is skipped ends skipped unless it has already completed.
constexpr StepRunStatuses k_not_completed_nor_skipped = k_unfinished_step_runs | step_runs::failed;

// A website-changing step that acts again must be approved again: its approval is pending
// and its earlier decision is gone. `type_expression` names the step run's type.
void ask_website_actions_for_approval_again(StepRunUpdate& update, std::string_view type_expression) {
    // For other step types the fallback is the column itself, so their approval fields keep their
    // values. The request time is not handled here, because the callers treat it differently.
    update.set("approval_state", when_website_changing(type_expression, "'pending'", "approval_state"));
    update.set("approval_authorization", when_website_changing(type_expression, "NULL", "approval_authorization"));
    update.set("approval_decided_at", when_website_changing(type_expression, "NULL", "approval_decided_at"));
}

}  // namespace

// Approval and output fields are left as they were, so a skipped step still shows what it had
// reached.
Result<std::int64_t> skip_stopped_step_runs(store::Database& connection, std::string_view run_id, std::int64_t now) {
    StepRunUpdate update = StepRunUpdate::of_run(
        run_id, {status::running, status::queued, status::waiting, status::approval_required, status::iterating});
    update.set("status", "'skipped'");
    update.set("completed_at", update.number(now));
    update.set("error_message", "'Stopped by the user; any in-flight website action may already have occurred.'");
    update.set_null(StepClears::wait);
    return update.run_counting(connection);
}

// Takes the same course as a user's stop, but the caller supplies the reason and the shared set of
// unfinished statuses decides which rows move.
Result<std::int64_t> skip_unfinished_step_runs(store::Database& connection, std::string_view run_id, std::int64_t now,
                                               std::string_view message) {
    StepRunUpdate update = StepRunUpdate::of_run(run_id, k_unfinished_step_runs);
    update.set("status", "'skipped'");
    update.set("completed_at", update.number(now));
    update.set("error_message", update.text(message));
    update.set_null(StepClears::wait);
    return update.run_counting(connection);
}

// Waiting, iterating and approval-holding step runs are outside this list and keep their status;
// waiting ones are failed by fail_waiting_step_runs.
Result<std::int64_t> fail_unfinished_step_runs(store::Database& connection, std::string_view run_id, std::int64_t now,
                                               std::string_view error) {
    StepRunUpdate update = StepRunUpdate::of_run(run_id, {status::queued, status::running});
    update.set("status", "'failed'");
    update.set("completed_at", update.number(now));
    update.set("error_message", update.text(error));
    update.set_null(StepClears::wait);
    return update.run_counting(connection);
}

// Only the waiting status matches, so queued steps of the run stay queued and can still be
// started.
Result<std::int64_t> fail_waiting_step_runs(store::Database& connection, std::string_view run_id, std::int64_t now,
                                            std::string_view message) {
    StepRunUpdate update = StepRunUpdate::of_run(run_id, step_runs::waiting);
    update.set("status", "'failed'");
    update.set("completed_at", update.number(now));
    update.set("error_message", update.text(message));
    update.set_null(StepClears::wait);
    return update.run_counting(connection);
}

// Queued steps are not touched. The failed rows can later be queued again by
// requeue_failed_step_runs_for_review, which clears the message written here.
Result<std::int64_t> fail_interrupted_child_step_runs(store::Database& connection, std::string_view run_id,
                                                      std::int64_t now, std::string_view message) {
    StepRunUpdate update = StepRunUpdate::of_run(run_id, {status::running, status::waiting});
    update.set("status", "'failed'");
    update.set("completed_at", update.number(now));
    update.set("error_message", update.text(message));
    update.set_null(StepClears::wait);
    ask_website_actions_for_approval_again(update, "step_type_snapshot");
    return update.run_counting(connection);
}

Result<std::int64_t> requeue_failed_step_runs_for_review(store::Database& connection, std::string_view run_id) {
    StepRunUpdate update = StepRunUpdate::of_run(run_id, step_runs::failed);
    update.set("status", "'queued'");
    update.set_null(StepClears::end | StepClears::error);
    ask_website_actions_for_approval_again(update, "step_type_snapshot");
    // Cleared for every step type. hold_step_run_for_approval keeps a request time it finds, so
    // without this the next request would carry the old one.
    update.set("approval_requested_at", "NULL");
    return update.run_counting(connection);
}

Result<std::int64_t> requeue_failed_step_runs_for_retry(store::Database& connection, std::string_view run_id) {
    StepRunUpdate update = StepRunUpdate::of_run(run_id, step_runs::failed);
    update.set("status", "'queued'");
    update.set_null(StepClears::end | StepClears::error);
    // An older step run without a type snapshot takes its worker step's type.
    constexpr std::string_view type =
        "COALESCE(step_type_snapshot,(SELECT s.step_type FROM worker_steps s WHERE s.id=worker_step_runs.worker_step_id))";
    // The subquery names worker_step_runs, so it looks up the step of the very row being updated,
    // and it matters only where the snapshot is NULL.
    ask_website_actions_for_approval_again(update, type);
    // Unlike the requeue for review, this clears the request time only for website-changing steps;
    // the others keep theirs.
    update.set("approval_requested_at", when_website_changing(type, "NULL", "approval_requested_at"));
    return update.run_counting(connection);
}

// Works on one step run by its id. An unknown id, or a step run that is not completed, changes no
// row and gives false. The output goes too, since it describes a result the step has to produce
// again.
Result<bool> requeue_completed_page_action_for_retry(store::Database& connection, std::string_view step_run_id) {
    StepRunUpdate update(step_run_id, step_runs::completed);
    update.set("status", "'queued'");
    update.set_null(StepClears::end | StepClears::error | StepClears::output);
    ask_website_actions_for_approval_again(update, "step_type_snapshot");
    update.set("approval_requested_at", "NULL");
    return TRY(update.run_counting(connection)) > 0;
}

// skip_stopped_step_runs takes iterating rows as well. If it has already run for this run, nothing
// is left to match here and the message about the repeated group is not written.
Result<std::int64_t> skip_stopped_repeat_groups(store::Database& connection, std::string_view run_id,
                                                std::int64_t now) {
    StepRunUpdate update = StepRunUpdate::of_run(run_id, step_runs::iterating);
    update.set("status", "'skipped'");
    update.set("completed_at", update.number(now));
    update.set("error_message", "'Repeated group stopped by the user.'");
    return update.run_counting(connection);
}

Result<std::int64_t> fail_open_repeat_group_step_runs(store::Database& connection, std::string_view run_id,
                                                      std::int64_t now, std::string_view message) {
    StepRunUpdate update = StepRunUpdate::of_run(run_id, step_runs::iterating);
    update.set("status", "'failed'");
    update.set("completed_at", update.number(now));
    update.set("error_message", update.text(message));
    // Here ?1 is the run id that of_run has bound as the first parameter, so that binding must
    // stay first. A group without an active or aborted item is not failed, so call this before
    // those item statuses are changed.
    update.require(
        "id IN (SELECT parent_step_run_id FROM repeat_item_runs WHERE worker_run_id=?1 AND status IN "
        "('active','aborted'))");
    return update.run_counting(connection);
}

Result<std::int64_t> skip_open_repeat_group_children(store::Database& connection, std::string_view run_id,
                                                     std::int64_t now, std::string_view message) {
    StepRunUpdate update = StepRunUpdate::of_run(run_id, step_runs::queued);
    update.set("status", "'skipped'");
    update.set("completed_at", update.number(now));
    update.set("error_message", update.text(message));
    // Goes from the run's open items to their groups and from there to the groups' children. The
    // iteration is not tested, so queued children of every iteration of such a group are skipped.
    // It reads item statuses, not the group's own step run, so it can run before or after
    // fail_open_repeat_group_step_runs.
    update.require(
        "id IN (SELECT step_run_id FROM repeat_item_children WHERE parent_step_run_id IN "
        "(SELECT parent_step_run_id FROM repeat_item_runs WHERE worker_run_id=?1 AND status IN "
        "('active','aborted')))");
    return update.run_counting(connection);
}

// Written as plain SQL because the rows are found through their group and iteration, not through a
// run. The arguments bind in order: ?1 group, ?2 iteration, ?3 time, ?4 error. Children of a kind
// other than body are left out. A failed body step also becomes skipped, and its own error text is
// replaced by this one.
Result<std::int64_t> skip_iteration_body_steps(store::Database& connection, std::string_view group_step_run_id,
                                               std::int64_t iteration, std::int64_t now, std::string_view error) {
    return write(connection,
                 "UPDATE worker_step_runs SET status='skipped',completed_at=?3,error_message=?4 WHERE id "
                 "IN(SELECT step_run_id FROM repeat_item_children WHERE parent_step_run_id=?1 AND "
                 "iteration_index=?2 AND kind='body') AND status IN " + k_not_completed_nor_skipped.sql_list(),
                 group_step_run_id, iteration, now, error);
}

}  // namespace tovik::run_records
