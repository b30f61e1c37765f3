/*
 * Moves one step run at a time from one status to the next. Every update names the step run and
 * the statuses it may leave, so the check and the write happen in one statement, and a false
 * answer means the row was no longer in the expected state. Some moves also require a given run,
 * attempt or approval request, which keeps a late caller from changing newer work. The usual path
 * is queued, running, then completed or failed, with detours through approval, waiting, a child
 * run or iterating.
 */
#include "run_records/step_run_transitions.h"

#include <algorithm>

#include <string>

#include "run_records/run_update.h"
#include "run_records/website_action_approval.h"

namespace tovik::run_records {

using detail::StepRunUpdate;
using detail::when_website_changing;

namespace {

namespace status = records::step_run_statuses;


// Without a run id no condition is added and the step run's own id decides alone.
void only_of_run(StepRunUpdate& update, std::optional<std::string_view> run_id) {
    if (run_id)
        update.require("worker_run_id=" + update.text(*run_id));
}

// Keeps a late result from landing on a newer attempt: a result for attempt 2 that arrives once
// start_queued_step_attempt has made the count 3 matches no row. A NULL count matches no attempt
// number here, not even 0.
void only_in_attempt(StepRunUpdate& update, std::optional<std::int64_t> attempt) {
    if (attempt)
        update.require("attempt_count=" + update.number(*attempt));
}

}  // namespace

// The caller chooses the allowed statuses and the fields to clear. An error text from an earlier
// attempt stays on the completed row unless the clears include it.
Result<bool> complete_step_run(store::Database& connection, std::string_view step_run_id,
                               const StepRunCompletion& completion) {
    StepRunUpdate update(step_run_id, completion.from);
    update.set("status", "'completed'");
    update.set("completed_at", update.number(completion.at));
    update.set("output_json", update.text(completion.output_json));
    update.set_null(completion.clears);
    only_of_run(update, completion.of_run);
    only_in_attempt(update, completion.in_attempt);
    return update.run(connection);
}

Result<bool> complete_screenshot_step_run(store::Database& connection, std::string_view step_run_id, std::int64_t at,
                                          std::string_view metadata_json, std::string_view path) {
    StepRunUpdate update(step_run_id, step_runs::running);
    update.set("status", "'completed'");
    update.set("completed_at", update.number(at));
    // One bound value fills both columns, so the output and the screenshot metadata cannot differ
    // after this move.
    const std::string metadata = update.text(metadata_json);
    update.set("output_json", metadata);
    update.set("screenshot_metadata_json", metadata);
    update.set("screenshot_path", update.text(path));
    return update.run(connection);
}

Result<bool> fail_step_run(store::Database& connection, std::string_view step_run_id, const StepRunFailure& failure) {
    StepRunUpdate update(step_run_id, failure.from);
    update.set("status", "'failed'");
    update.set("completed_at", update.number(failure.at));
    update.set("error_message", update.text(failure.error));
    // A website action's approval that was still asked for ends with its step: nobody can
    // approve a failed step, and its retry asks again.
    constexpr std::string_view type =
        "COALESCE(step_type_snapshot,(SELECT s.step_type FROM worker_steps s WHERE s.id=worker_step_runs.worker_step_id))";
    // The CASE reads the value from before this update: pending becomes not_required, while
    // approved or rejected stays as a record of the decision.
    update.set("approval_state",
               when_website_changing(type, "CASE approval_state WHEN 'pending' THEN 'not_required' ELSE approval_state END",
                                     "approval_state"));
    // Without a given start time the row keeps the one it has.
    if (failure.started_at)
        update.set("started_at", update.number(*failure.started_at));
    update.set_null(failure.clears);
    return update.run(connection);
}

Result<bool> requeue_step_run(store::Database& connection, std::string_view step_run_id,
                              const StepRunRequeue& requeue) {
    StepRunUpdate update(step_run_id, requeue.from);
    update.set("status", "'queued'");
    // Give a message or clear the error, not both, since either one assigns error_message. With
    // neither, the old text stays.
    if (requeue.message)
        update.set("error_message", update.text(*requeue.message));
    update.set_null(requeue.clears);
    only_in_attempt(update, requeue.in_attempt);
    return update.run(connection);
}

// The attempt count is not reset, so the next start_queued_step_attempt goes on counting from it.
// The zero start time is overwritten by either function that starts a queued step.
Result<bool> reopen_completed_step_run(store::Database& connection, std::string_view step_run_id,
                                       std::string_view run_id) {
    StepRunUpdate update(step_run_id, step_runs::completed);
    update.set("status", "'queued'");
    update.set("started_at", "0");
    update.set_null(StepClears::output | StepClears::end);
    only_of_run(update, run_id);
    return update.run(connection);
}

// The step does not start here: it goes back to the queue as approved, and the time of the request
// is kept beside the time of the decision.
Result<bool> approve_step_run_in_focused_browser(store::Database& connection, std::string_view step_run_id,
                                                 std::int64_t now) {
    StepRunUpdate update(step_run_id, step_runs::approval_required);
    update.set("status", "'queued'");
    update.set("approval_state", "'approved'");
    update.set("approval_decided_at", update.number(now));
    update.set("approval_authorization", "'explicit_focused_browser'");
    return update.run(connection);
}

// The running attempt gives up its approval and must ask afresh. Clearing the request time lets
// hold_step_run_for_approval stamp a new one. The message stays readable while the step is queued;
// start_queued_step_attempt clears it, but start_queued_step_run does not.
Result<bool> requeue_step_run_for_new_approval(store::Database& connection, std::string_view step_run_id,
                                               std::int64_t attempt, std::string_view message) {
    StepRunUpdate update(step_run_id, step_runs::running);
    update.set("status", "'queued'");
    update.set("error_message", update.text(message));
    update.set("approval_state", "'pending'");
    update.set("approval_requested_at", "NULL");
    update.set("approval_decided_at", "NULL");
    update.set("approval_authorization", "NULL");
    only_in_attempt(update, attempt);
    return update.run(connection);
}

// Matches queued rows only, so the error text of a step that has since failed or been skipped is
// not lost.
Result<bool> forget_queued_step_run_message(store::Database& connection, std::string_view step_run_id) {
    StepRunUpdate update(step_run_id, step_runs::queued);
    update.set_null(StepClears::error);
    return update.run(connection);
}

// A step skipped before it started explains itself in its output; error_message is not changed.
Result<bool> skip_queued_step_run(store::Database& connection, std::string_view step_run_id, std::int64_t now,
                                  std::string_view output_json) {
    StepRunUpdate update(step_run_id, step_runs::queued);
    update.set("status", "'skipped'");
    update.set("completed_at", update.number(now));
    update.set("output_json", update.text(output_json));
    return update.run(connection);
}

// The reason goes into error_message although the step ends skipped and not failed, so sweeps that
// requeue failed steps pass it by.
Result<bool> skip_running_step_run(store::Database& connection, std::string_view step_run_id, std::int64_t now,
                                   std::string_view failure) {
    StepRunUpdate update(step_run_id, step_runs::running);
    update.set("status", "'skipped'");
    update.set("completed_at", update.number(now));
    update.set("error_message", update.text(failure));
    return update.run(connection);
}

Result<bool> start_queued_step_attempt(store::Database& connection, std::string_view step_run_id, std::int64_t now) {
    StepRunUpdate update(step_run_id, step_runs::queued);
    update.set("status", "'running'");
    update.set("started_at", update.number(now));
    // The first attempt of a row with a NULL count becomes 1, and a count of 2 becomes 3. The new
    // number is what later calls pass to show that they belong to this attempt.
    update.set("attempt_count", "COALESCE(attempt_count,0)+1");
    update.set_null(StepClears::end | StepClears::error);
    return update.run(connection);
}

// Unlike start_queued_step_attempt, this leaves the attempt count, the end time and the error text
// as they are.
Result<bool> start_queued_step_run(store::Database& connection, std::string_view step_run_id, std::int64_t now) {
    StepRunUpdate update(step_run_id, step_runs::queued);
    update.set("status", "'running'");
    update.set("started_at", update.number(now));
    return update.run(connection);
}

Result<bool> hold_step_run_for_approval(store::Database& connection, std::string_view step_run_id,
                                        std::int64_t now) {
    StepRunUpdate update(step_run_id, step_runs::queued);
    update.set("status", "'approval_required'");
    update.set("approval_state", "'pending'");
    // A request time already on the row wins: with 500 stored and now at 900 it stays 500, and
    // only NULL takes 900. Functions that want a new request therefore set it to NULL first.
    update.set("approval_requested_at", "COALESCE(approval_requested_at," + update.number(now) + ")");
    // A new hold starts with no page; name_step_run_approval_page fills it in afterwards.
    update.set("approval_page_json", "NULL");
    return update.run(connection);
}

// The attempt and the request time together identify the request. A page found for an earlier
// request matches no row and is dropped with a false answer. A NULL attempt count is taken as 0,
// so pass 0 for a step that has not been attempted.
Result<bool> name_step_run_approval_page(store::Database& connection, std::string_view step_run_id,
                                         std::int64_t attempt_count, std::int64_t requested_at,
                                         std::string_view page_json) {
    StepRunUpdate update(step_run_id, step_runs::approval_required);
    update.set("approval_page_json", update.text(page_json));
    update.require("approval_state='pending'");
    update.require("COALESCE(attempt_count,0)=" + update.number(attempt_count));
    update.require("approval_requested_at=" + update.number(requested_at));
    return update.run(connection);
}

Result<bool> forget_step_run_approval_page(store::Database& connection, std::string_view step_run_id,
                                           std::int64_t attempt_count, std::int64_t requested_at, std::int64_t now) {
    StepRunUpdate update(step_run_id, step_runs::approval_required);
    update.set("approval_page_json", "NULL");
    // The new request time is always later than the old one, even when the clock has not moved:
    // with 500 stored, now at 500 gives 501 and now at 900 gives 900. A page still on its way for
    // request 500 can then no longer be stored by name_step_run_approval_page.
    update.set("approval_requested_at", update.number(std::max(now, requested_at + 1)));
    update.require("approval_state='pending'");
    // A request that has no page is left alone, so its time does not move. The conditions here
    // test the values from before the update, including the request time that is being replaced.
    update.require("approval_page_json IS NOT NULL");
    update.require("COALESCE(attempt_count,0)=" + update.number(attempt_count));
    update.require("approval_requested_at=" + update.number(requested_at));
    return update.run(connection);
}

// Used from running, where hold_step_run_for_approval starts from queued: the step has done its
// work and its output awaits the decision. Hence it gets an end time, equal to the request time,
// and an earlier request time is overwritten.
Result<bool> request_step_approval(store::Database& connection, std::string_view step_run_id, std::int64_t now,
                                   std::string_view output_json) {
    StepRunUpdate update(step_run_id, step_runs::running);
    update.set("status", "'approval_required'");
    update.set("approval_state", "'pending'");
    const std::string at = update.number(now);
    update.set("approval_requested_at", at);
    update.set("completed_at", at);
    update.set("output_json", update.text(output_json));
    return update.run(connection);
}

// The group's own step run stays iterating while its items run. The sweeps of repeated groups find
// it by this status.
Result<bool> start_iterating_step_run(store::Database& connection, std::string_view step_run_id,
                                      std::string_view output_json) {
    StepRunUpdate update(step_run_id, step_runs::running);
    update.set("status", "'iterating'");
    update.set("output_json", update.text(output_json));
    return update.run(connection);
}

// Replaces the whole output, so the caller must pass the complete JSON. Once the group has ended,
// the update matches nothing.
Result<bool> set_iterating_step_run_output(store::Database& connection, std::string_view step_run_id,
                                           std::string_view output_json) {
    StepRunUpdate update(step_run_id, step_runs::iterating);
    update.set("output_json", update.text(output_json));
    return update.run(connection);
}

// Leaves output and resume time untouched; only the status shows that the step is held by its
// child run.
Result<bool> wait_step_run_for_child(store::Database& connection, std::string_view step_run_id) {
    StepRunUpdate update(step_run_id, step_runs::running);
    update.set("status", "'waiting_for_child'");
    return update.run(connection);
}

// The step must be running, so a second call for the same wait changes nothing and cannot move its
// resume time. To move it, use set_step_run_resume_at or set_step_run_wait_deadline.
Result<bool> start_step_run_wait(store::Database& connection, std::string_view step_run_id, std::int64_t resume_at,
                                 std::string_view output_json) {
    StepRunUpdate update(step_run_id, step_runs::running);
    update.set("status", "'waiting'");
    update.set("resume_at", update.number(resume_at));
    update.set("output_json", update.text(output_json));
    return update.run(connection);
}

Result<bool> hold_step_run_for_answer(store::Database& connection, std::string_view step_run_id) {
    StepRunUpdate update(step_run_id, step_runs::running);
    update.set("status", "'waiting'");
    // This wait ends with an answer and not at a set time, so what an earlier timed wait left on
    // the row is cleared.
    update.set_null(StepClears::wait);
    return update.run(connection);
}

// Corrects only the time; set_step_run_wait_deadline also replaces the output. Both require a step
// that is still waiting, so a wait that has ended is not given a new time.
Result<bool> set_step_run_resume_at(store::Database& connection, std::string_view step_run_id,
                                    std::int64_t resume_at) {
    StepRunUpdate update(step_run_id, step_runs::waiting);
    update.set("resume_at", update.number(resume_at));
    return update.run(connection);
}

Result<bool> set_step_run_wait_deadline(store::Database& connection, std::string_view step_run_id,
                                        std::int64_t resume_at, std::string_view output_json) {
    StepRunUpdate update(step_run_id, step_runs::waiting);
    update.set("resume_at", update.number(resume_at));
    update.set("output_json", update.text(output_json));
    return update.run(connection);
}

// Takes back a wait that was recorded as over. The end time and the output belong to that ending
// and are cleared, while the start time and the attempt count stay.
Result<bool> reopen_step_run_wait(store::Database& connection, std::string_view step_run_id,
                                  std::int64_t resume_at) {
    StepRunUpdate update(step_run_id, step_runs::completed);
    update.set("status", "'waiting'");
    update.set("resume_at", update.number(resume_at));
    update.set_null(StepClears::end | StepClears::output);
    return update.run(connection);
}

// The step stays failed; a later requeue puts it back to work. An approval given before the repair
// does not cover the repaired step, so the decision's time and authorization are cleared for every
// type, while only website-changing steps go back to pending.
Result<bool> set_step_run_repair(store::Database& connection, std::string_view step_run_id,
                                 std::string_view repair_config_json) {
    StepRunUpdate update(step_run_id, step_runs::failed);
    update.set("repair_config_json", update.text(repair_config_json));
    update.set("approval_state", when_website_changing("step_type_snapshot", "'pending'", "approval_state"));
    update.set("approval_decided_at", "NULL");
    update.set("approval_authorization", "NULL");
    return update.run(connection);
}

}  // namespace tovik::run_records
