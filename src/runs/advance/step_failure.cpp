/*
 * Turns a failed step attempt into one committed outcome: the step run is queued again, skipped,
 * or failed together with its run. Both public writers open an immediate transaction, read the
 * failing row with the statuses they require, and return without committing when that row no
 * longer matches, so a late report leaves no trace. The choice itself is computed without the
 * store, then a repeated group's saved choice may override it. Failures from a running attempt and
 * from a pending approval meet in one helper, which writes the step run, the run, the control
 * state and the activity event, and leaves the commit to its caller.
 */
#include "runs/advance/step_failure.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "json/writer.h"
#include "records/workers/step_type.h"
#include "records/workers/website_step_types.h"
#include "repeat_items/item_failure_choice.h"
#include "run_records/run_transitions.h"
#include "run_records/step_run_transitions.h"
#include "run_records/worker_status.h"
#include "runs/control/execution_control_state.h"
#include "runs/locations/execution_modes.h"
#include "runs/control/run_control.h"
#include "store/app_tables/activity.h"
#include "store/time_and_ids/clock.h"
#include "store/time_and_ids/ids.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"

namespace tovik::runs {

namespace {

// 2 for a missing key, another type, a fraction or a value beyond 64 bits; else 1..5.
std::int64_t retry_maximum(const nlohmann::json& settings) {
    auto found = settings.is_object() ? settings.find("retryMaximumAttempts") : settings.end();
    if (!settings.is_object() || found == settings.end())
        return 2;
    std::int64_t value = 0;
    if (found->is_number_integer())
        value = found->get<std::int64_t>();
    else if (found->is_number_unsigned())
        return 5;
    else
        return 2;
    // A saved 0 or -3 still gives one attempt, and a saved 9 gives five.
    return std::clamp<std::int64_t>(value, 1, 5);
}

// One row of k_failing_attempt_query, read under the write lock. The run status is kept because a
// paused run can still have a step failing in it, and that decides whether the caller may go on.
struct FailingAttempt {
    std::string worker_id;
    std::string execution_mode;
    std::string run_status;
    std::string step_type;
    std::string settings;
};

// The failing step's run and settings, by run (?1), step run (?2) and profile (?3) bound to
// the run; the caller adds where they must stand.
constexpr std::string_view k_failing_attempt_query =
    "SELECT r.worker_id,r.execution_mode,r.status,COALESCE(sr.step_type_snapshot,s.step_type),"
    "COALESCE(sr.repair_config_json,sr.config_json_snapshot,s.config_json,'{}') FROM worker_runs r JOIN "
    "worker_step_runs sr ON sr.worker_run_id=r.id JOIN execution_runtime_bindings b ON b.run_id=r.id AND "
    "b.worker_id=r.worker_id LEFT JOIN worker_steps s ON s.id=sr.worker_step_id WHERE r.id=?1 AND sr.id=?2 AND "
    "b.profile_id=?3 AND ";

// Reads by position, so the order here must match the query's SELECT list. Only the step type can
// come back null, when neither the snapshot nor the joined step supplies one; it then becomes an
// empty string. The settings fall back to '{}' in the SQL itself.
Result<FailingAttempt> read_failing_attempt_row(const store::Row& row) {
    return FailingAttempt{TRY(row.text(0)), TRY(row.text(1)), TRY(row.text(2)), TRY(row.optional_text(3)).value_or(""),
                          TRY(row.text(4))};
}

// A paused run keeps the retry or skip just committed, but its caller is told to wait rather than
// start the next step.
AfterFailure advance_if_running(const FailingAttempt& failing) {
    return failing.run_status == "running" ? AfterFailure::advance : AfterFailure::wait;
}

// Writes through the caller's connection and with the caller's time, so the event commits or
// disappears with the state change it describes and carries the same timestamp.
Result<> insert_activity(store::Database& connection, const FailingAttempt& failing, std::string_view run_id,
                         std::string_view type, std::string_view message, const nlohmann::json& metadata,
                         std::int64_t now) {
    return store::execute(connection,
                          "INSERT INTO activity_events(id,worker_id,worker_run_id,event_type,message,metadata_json,"
                          "created_at) VALUES(?1,?2,?3,?4,?5,?6,?7)",
                          store::new_id("event"), failing.worker_id, run_id, type, message, json::to_text(metadata),
                          now);
}

// Where a step stands when it fails its run: running an attempt, or waiting for its approval
// (its page went before it was shown).
enum class FailingFrom { running, approval };

// Answers whether the step run still stood where `from` says and so failed; when it did not,
// nothing is written that the caller commits.
Result<bool> fail_the_run(store::Database& connection, const StepAttemptIdentity& attempt,
                          const FailingAttempt& failing, const StepFailureChoice& choice, std::string_view message,
                          std::int64_t now, FailingFrom from = FailingFrom::running) {
    // A set of statuses is made as the program is compiled, so each branch names its own.
    const bool approval = from == FailingFrom::approval;
    const run_records::StepRunFailure step_failure =
        approval ? run_records::StepRunFailure{.from = {records::step_run_statuses::approval_required}, .at = now,
                                               .error = message}
                 : run_records::StepRunFailure{.from = {records::step_run_statuses::running}, .at = now,
                                               .error = message};
    // The step run goes first because its expected status is the guard: if it has moved on, the
    // run, the worker and the activity log are left untouched.
    if (!TRY(run_records::fail_step_run(connection, attempt.step_run_id, step_failure)))
        return false;
    // Paused is accepted in both cases, matching the run statuses that the callers' queries let
    // through: a run may be paused while its step is still running or awaiting approval.
    TRY(run_records::fail_run(connection, attempt.run_id,
                              {.from = approval ? run_records::RunStatuses{records::run_statuses::approval_required,
                                                                           records::run_statuses::paused}
                                                : run_records::RunStatuses{records::run_statuses::running,
                                                                           records::run_statuses::paused},
                               .summary = message,
                               .failed_step = run_records::FailedStepLabel::of_step_run_or_its_step(attempt.step_run_id),
                               .at = now}));
    bool test = is_isolated_test_mode(failing.execution_mode);
    // Isolated tests and "call_task" runs fail without changing their worker's status; the control
    // state below is updated for every mode.
    if (!test && failing.execution_mode != "call_task")
        TRY(run_records::mark_worker_needs_attention(connection, failing.worker_id, now));
    TRY(update_execution_control_state(connection, attempt.runtime_id, attempt.run_id, "needs_attention", now,
                                       std::nullopt));
    nlohmann::json metadata = {{"attemptCount", attempt.attempt_number},
                               {"executionMode", failing.execution_mode},
                               {"maximumAttempts", choice.maximum_attempts}};
    // A "call_task" run is logged as worker_failed like an ordinary run; only isolated tests get
    // the separate event type.
    TRY(insert_activity(connection, failing, attempt.run_id, test ? "step_test_failed" : "worker_failed", message,
                        metadata, now));
    return true;
}

}  // namespace

// The order of the tests is the rule: an isolated test fails whatever was saved, a saved "skip"
// applies even to website-changing steps, and only "retry" gets as far as the website check and
// the attempt count. With a maximum of 3, attempts 1 and 2 give Retry, and attempt 3 gives Fail
// with " The step paused after 3 attempts." added to the failure text.
StepFailureChoice choose_step_failure_action(std::string_view step_type, std::string_view execution_mode,
                                             const nlohmann::json& settings, std::int64_t attempt_number,
                                             std::string_view failure) {
    StepFailureChoice choice;
    choice.maximum_attempts = retry_maximum(settings);
    // Stands when the settings are not an object or `onFailure` is missing or not a string; like
    // any unknown word, it ends in Fail.
    std::string on_failure = "pause";
    if (settings.is_object())
        if (auto found = settings.find("onFailure"); found != settings.end() && found->is_string())
            on_failure = found->get<std::string>();
    std::string message(failure);
    if (is_isolated_test_mode(execution_mode))
        choice.action = failure_choice::Fail{message};
    else if (on_failure == "skip")
        choice.action = failure_choice::Skip{};
    else if (on_failure != "retry")
        choice.action = failure_choice::Fail{message};
    else if (records::is_website_changing_step_type(step_type))
        choice.action = failure_choice::Fail{
            message.append(" Tovik did not automatically repeat this website action because its outcome may be "
                           "uncertain.")};
    else if (attempt_number < choice.maximum_attempts)
        choice.action = failure_choice::Retry{};
    else
        choice.action = failure_choice::Fail{
            message.append(" The step paused after ").append(std::to_string(attempt_number)).append(" attempts.")};
    return choice;
}

// Retry is settled first, then the repeated group's choice, then the step's own skip or failure.
// Each path that succeeds commits just before returning; each early return leaves the transaction
// uncommitted, which discards whatever was written before it.
Result<AfterFailure> apply_step_failure_choice(store::Database& connection, const StepAttemptIdentity& attempt,
                                               std::string_view failure) {
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    std::int64_t now = store::now_ms();
    if (!TRY(read_run_call_role(connection, attempt.runtime_id, attempt.run_id, PausedParent::allowed)))
        return AfterFailure::wait;
    // The attempt number is part of the match: a report for attempt 1 that arrives when the step
    // run already counts 2 finds no row and changes nothing.
    auto failing = TRY(store::query_row(
        connection,
        std::string(k_failing_attempt_query) +
            "r.status IN ('running','paused') AND sr.status='running' AND sr.attempt_count=?4",
        read_failing_attempt_row, attempt.run_id, attempt.step_run_id, attempt.runtime_id, attempt.attempt_number));
    if (!failing)
        return AfterFailure::wait;
    // Done before the choice is known, so postings this run was reading return to the queue
    // whether the step is retried, skipped or failed. It still depends on one of the commits
    // below.
    if (failing->step_type == records::step_types::read_job_postings)
        TRY(store::execute(connection,
                           "UPDATE job_application_queue SET status='queued',last_error=?2,updated_at=?3 WHERE "
                           "worker_run_id=?1 AND status='reading_posting'",
                           attempt.run_id, failure, now));
    // Unreadable settings count as an empty object, which means no retry: the choice becomes Fail
    // with a maximum of 2.
    auto parsed = json::parse(failing->settings);
    nlohmann::json settings = parsed ? std::move(*parsed) : nlohmann::json::object();
    StepFailureChoice choice =
        choose_step_failure_action(failing->step_type, failing->execution_mode, settings, attempt.attempt_number, failure);

    // Returning here keeps a repeated group out of it while attempts remain; its saved choice is
    // consulted only once the step would be skipped or failed.
    if (std::holds_alternative<failure_choice::Retry>(choice.action)) {
        // Only the status goes back to queued here; admission later numbers the new attempt as the
        // stored count plus one.
        if (!TRY(run_records::requeue_step_run(connection, attempt.step_run_id,
                                               {.from = {records::step_run_statuses::running},
                                                .message = failure,
                                                .clears = run_records::StepClears::end})))
            return AfterFailure::wait;
        TRY(update_execution_control_state(connection, attempt.runtime_id, attempt.run_id, "running", now,
                                           std::string_view("running")));
        nlohmann::json metadata = {{"attempt", attempt.attempt_number},
                                   {"maximumAttempts", choice.maximum_attempts},
                                   {"reason", failure},
                                   {"stepRunId", attempt.step_run_id}};
        std::string message = "Trying this step again after attempt " + std::to_string(attempt.attempt_number) +
                              " could not finish.";
        TRY(insert_activity(connection, *failing, attempt.run_id, "step_retry_started", message, metadata, now));
        TRY(transaction.commit());
        return advance_if_running(*failing);
    }
    // A body step of a repeated group answers to the group's saved choice first: "skip"
    // moves on to the next item, "stop" aborts the group and fails the run. Under the
    // group's "pause" the step's own choice stands, so a step saved as "skip" is skipped
    // rather than failing the run.
    bool skip = std::holds_alternative<failure_choice::Skip>(choice.action);
    // Retry has already returned, so the action is Skip or Fail. Skip carries no message, and
    // std::get for Fail would throw on it, hence the plain failure text.
    std::string group_message = skip ? std::string(failure) : std::get<failure_choice::Fail>(choice.action).message;
    auto group = TRY(repeat_items::apply_saved_item_failure_choice(connection, attempt.run_id, attempt.step_run_id,
                                                                   group_message));
    // The group has dealt with the failed item, so neither the step's own skip nor the run's
    // failure may follow; this only commits the group's writes.
    if (group == repeat_items::ItemFailureOutcome::item_skipped) {
        TRY(transaction.commit());
        return advance_if_running(*failing);
    }
    // Clearing the flag sends a step saved as "skip" down to the failure path, with the bare
    // failure text as its message.
    if (group == repeat_items::ItemFailureOutcome::group_stopped)
        skip = false;
    if (skip) {
        // If the step run is no longer running, the return also drops the queue update and any
        // group writes made above.
        if (!TRY(run_records::skip_running_step_run(connection, attempt.step_run_id, now, failure)))
            return AfterFailure::wait;
        nlohmann::json metadata = {
            {"attempt", attempt.attempt_number}, {"reason", failure}, {"stepRunId", attempt.step_run_id}};
        TRY(insert_activity(connection, *failing, attempt.run_id, "step_skipped_after_failure",
                            "A step could not finish and was skipped using the saved recovery choice.", metadata, now));
        TRY(transaction.commit());
        return advance_if_running(*failing);
    }
    // The choice is passed on only for its attempt maximum; the text shown comes from
    // group_message.
    if (!TRY(fail_the_run(connection, attempt, *failing, choice, group_message, now)))
        return AfterFailure::wait;
    TRY(transaction.commit());
    return AfterFailure::wait;
}

// Shares the failure writes with a running attempt but bypasses the settings, the retry count and
// any repeated group.
Result<bool> fail_step_waiting_for_approval(store::Database& connection, const StepAttemptIdentity& attempt,
                                            std::string_view failure) {
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    // The attempt number is not compared here; the approval_required status of the step run is
    // what identifies a current report.
    auto failing = TRY(store::query_row(
        connection,
        std::string(k_failing_attempt_query) +
            "r.status IN ('approval_required','paused') AND sr.status='approval_required'",
        read_failing_attempt_row, attempt.run_id, attempt.step_run_id, attempt.runtime_id));
    if (!failing)
        return false;
    // The default choice only supplies the maximum of 2 recorded in the activity metadata; its
    // action is never read.
    if (!TRY(fail_the_run(connection, attempt, *failing, StepFailureChoice{}, failure, store::now_ms(),
                          FailingFrom::approval)))
        return false;
    TRY(transaction.commit());
    return true;
}

}  // namespace tovik::runs
