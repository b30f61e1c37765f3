/*
 * Decides whether a reported step attempt may still be completed, then stores its output and moves
 * the step run out of running. One joined read gathers the step and its run's facts, and the
 * checks go from run to step to settings to authorization, so the first that fails picks the
 * message. Recording a completion runs this guard, then the item action, then the status change,
 * each on the same connection. These belong in one immediate transaction, which either the caller
 * holds or the wrapper opens, so that no other connection can write between the check and the
 * change.
 */
#include "runs/advance/live_step_completion.h"

#include <nlohmann/json.hpp>

#include "items/live/live_item_actions.h"
#include "json/parse.h"
#include "records/workers/step_type.h"
#include "records/workers/website_step_types.h"
#include "run_records/step_run_transitions.h"
#include "runs/control/execution_control_state.h"
#include "runs/fault_points.h"
#include "runs/local/item_step_services.h"
#include "runs/control/run_control.h"
#include "store/time_and_ids/clock.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"
#include "workers/readiness/run_step_checks.h"
#include "run_records/runtime_binding_condition.h"

namespace tovik::runs {

namespace {

// One joined row with its fallbacks already applied. The settings are the repair configuration if
// present, then the snapshot, then the worker step's own, then "{}". The type is empty when
// neither the snapshot nor a worker step supplies one.
struct ReportedStep {
    std::string step_type;
    std::string status;
    std::string approval_state;
    std::string settings;
    RunCallRole role;
    bool owns_session = false;
    items::FrozenStepSettings frozen;  // what its completion's item provenance reads
};

// Reads by position, so the order must match the select list: the call role fills columns 4 and 5,
// session ownership 6, the frozen settings 7 and 8. A column added in the middle shifts all that
// follow.
Result<ReportedStep> read_reported_step_row(const store::Row& row) {
    return ReportedStep{TRY(row.optional_text(0)).value_or(""),
                        TRY(row.text(1)),
                        TRY(row.text(2)),
                        TRY(row.text(3)),
                        RunCallRole{TRY(row.boolean(4)), TRY(row.boolean(5))},
                        TRY(row.boolean(6)),
                        items::FrozenStepSettings{TRY(row.text(7)), TRY(row.text(8))}};
}

// `accept_live_step_response`, answering the step run as it was read.
Result<ReportedStep> accept_reported_step(store::Database& connection, const StepAttemptIdentity& attempt);

}  // namespace

bool is_step_authorized_to_run(std::string_view step_type, std::string_view status, std::string_view approval_state) {
    if (status != "running")
        return false;
    // A NULL approval state is read as 'not_required', which does not pass here for a
    // website-changing step: only 'approved' does.
    return !records::is_website_changing_step_type(step_type) || approval_state == "approved";
}

Result<std::string> accept_live_step_response(store::Database& connection, const StepAttemptIdentity& attempt) {
    return TRY(accept_reported_step(connection, attempt)).step_type;
}

namespace {

Result<ReportedStep> accept_reported_step(store::Database& connection, const StepAttemptIdentity& attempt) {
    // The step run with its run's call role, whether the run owns its local session and what
    // its item provenance reads, in one read.
    static const std::string reported_step =
        "SELECT COALESCE(sr.step_type_snapshot,s.step_type),sr.status,COALESCE(sr.approval_state,'not_required'),"
        "COALESCE(sr.repair_config_json,sr.config_json_snapshot,s.config_json,'{}')," +
        run_call_role_columns("r") + "," + owns_execution_session_column("?3", "?2") + "," +
        items::frozen_step_settings_columns("sr", "r") +
        " FROM worker_step_runs sr JOIN worker_runs r ON r.id=sr.worker_run_id LEFT JOIN worker_steps s ON "
        "s.id=sr.worker_step_id WHERE sr.id=?1 AND r.id=?2 AND r.status IN ('running','paused') AND "
        "sr.attempt_count=?4 AND sr.attempt_count>0 AND " +
        run_records::run_bound_to_runtime("r", "?3");
    // The attempt number must equal the stored count: with the count at 3, a late report for
    // attempt 2 finds no row. Status is not filtered here, so a step that has already ended can
    // still match.
    auto step = TRY(store::query_row(connection, reported_step, read_reported_step_row, attempt.step_run_id,
                                     attempt.run_id, attempt.runtime_id, attempt.attempt_number));
    // A run whose call is no longer current is told so before a stale step is.
    const bool may_go_on =
        step ? TRY(check_run_call_role(connection, attempt.runtime_id, attempt.run_id, step->role,
                                       PausedParent::allowed))
             : TRY(read_run_call_role(connection, attempt.runtime_id, attempt.run_id, PausedParent::allowed));
    if (!may_go_on)
        return fail("Stale child response ignored; its parent invocation is no longer current.");
    // One message covers an unknown step, another runtime, an ended run and a superseded attempt.
    // Below this point the row is present.
    if (!step)
        return fail("Stale live-step response ignored");
    if (step->owns_session) {
        auto settings = json::parse(step->settings);
        if (!settings)
            return fail("The local action settings are unreadable.");
        TRY(workers::validate_run_step_settings(step->step_type, *settings));
    }
    // A second report of the same attempt, arriving after the first completed it, can match the
    // row but stops here because the status is no longer running.
    if (!is_step_authorized_to_run(step->step_type, step->status, step->approval_state))
        return fail("The website step is not currently authorized to run.");
    return std::move(*step);
}

}  // namespace

Result<> complete_step_run(store::Database& connection, const StepAttemptIdentity& attempt,
                           const std::optional<std::string>& output_json) {
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    TRY(record_step_completion(connection, attempt, output_json));
    // All writes are done but none is durable yet, so a stop here leaves the step as it was before
    // the call.
    fault_point(connection, "completion.before_commit");
    return transaction.commit();
}

Result<> record_step_completion(store::Database& connection, const StepAttemptIdentity& attempt,
                                const std::optional<std::string>& output_json) {
    ReportedStep step = TRY(accept_reported_step(connection, attempt));
    // Every item this step outputs is stored with where it came from: the page an
    // extraction read, or the input items an item step made it from. A saved result later
    // finds its source page only through this.
    auto stored = TRY(items::apply_live_item_action(connection, engine_item_step_services(), attempt.run_id,
                                                    attempt.step_run_id, step.step_type, output_json, step.frozen));
    std::int64_t now = std::max<std::int64_t>(store::now_ms(), 0);
    // The change applies only from running; a false answer becomes a failure so that the caller
    // does not commit the item writes without it. What is saved is the item action's result, not
    // the raw output.
    if (!TRY(run_records::complete_step_run(
            connection, attempt.step_run_id,
            {.from = {records::step_run_statuses::running}, .at = now, .output_json = stored})))
        return fail("Stale live-step response ignored");
    return {};
}

}  // namespace tovik::runs
