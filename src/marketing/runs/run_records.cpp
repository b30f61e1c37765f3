/*
 * Writes the stored life of one marketing run: its opening, then one of three ends for its stage
 * step, which are waiting for approval, failure, or completion without a new variation. The
 * opening creates the run and its step runs under ids already held in OpenedRun, and the later
 * records address those same rows. Each of the four takes the write lock first and commits once,
 * so run, steps, worker and activity change together. The three ends begin their step change from
 * an expected state, and a step found elsewhere yields fail_run_ended_meanwhile with nothing
 * written. The provider's work belongs between the opening and the end, outside these
 * transactions.
 */
#include "marketing/runs/run_records.h"

#include <set>

#include <nlohmann/json.hpp>

#include "json/value_helpers.h"
#include "json/writer.h"
#include "marketing/executions/workflow_executions.h"
#include "marketing/stages/stage_catalogue.h"
#include "run_records/marketing_run_writes.h"
#include "run_records/run_transitions.h"
#include "run_records/step_run_transitions.h"
#include "run_records/worker_status.h"
#include "runs/scheduler/run_schedule_resume.h"
#include "runs/scheduler/scheduled_start.h"
#include "runs/start/plan_decisions.h"
#include "runs/start/reusable_task_contract.h"
#include "store/app_tables/activity.h"
#include "store/sqlite/database.h"
#include "store/sqlite/query.h"
#include "store/sqlite/transaction.h"
#include "store/time_and_ids/clock.h"
#include "store/time_and_ids/ids.h"
#include "workers/definition/live_run_guard.h"
#include "workers/plans/plan_run_check.h"

namespace tovik::marketing::runs {

namespace {

// The run is done here, on the desktop, with the configured provider: these describe that
// to the run views the way the run engine describes its own placements.
const nlohmann::json& run_target_validation() {
    // Built once on first use and then shared by reference; the same holds for the two values
    // below.
    static const nlohmann::json value = {{"cloudSelectionAllowed", false},
                                      {"reason", "Marketing AI runs through the configured local provider adapter."},
                                      {"valid", true}};
    return value;
}
const nlohmann::json& run_capability_resolution() {
    static const nlohmann::json value = {{"marketing.build_brand_brief", "desktop_ai"},
                                          {"marketing.compose_draft", "desktop_ai"},
                                          {"marketing.plan_content", "desktop_ai"}};
    return value;
}
const nlohmann::json& run_connection_resolution() {
    static const nlohmann::json value = {{"ai_provider", "keychain_reference"}};
    return value;
}

// The stage's outcome may lack a message, and this default then becomes the result's title and the
// activity text.
std::string outcome_message(const nlohmann::json& outcome) {
    const std::string* message = json::text_member(outcome, "message");
    return message ? *message : "Marketing work ready for review";
}

// The answer becomes the last part of the result's fingerprint, so the default also decides which
// fingerprint an outcome without a type gets.
std::string outcome_artifact_type(const nlohmann::json& outcome) {
    const std::string* type = json::text_member(outcome, "artifactType");
    return type ? *type : "artifact";
}

// Gathers the columns that reused inputs and the live stage share. A reused input passes a
// completion time and an output; the live stage passes neither, since its end is recorded later.
Result<> insert_step_run(store::Database& connection, std::string_view run_id, std::string_view step_run_id,
                         std::string_view worker_step_id, std::size_t position, std::string_view status,
                         std::int64_t started_at, std::optional<std::int64_t> completed_at,
                         const stages::MarketingStage& stage, std::string_view label, std::string_view config,
                         const std::optional<std::string>& contract, const std::optional<std::string>& output) {
    TRY(run_records::insert_marketing_step_run(
        connection, {step_run_id, run_id, worker_step_id, static_cast<std::int64_t>(position), status, started_at,
                     completed_at, stage.plan_step_id, stage.key, label, config, contract, output}));
    return {};
}

}  // namespace

// The checks come after the write lock and before the first insert, so that what they find still
// holds when the run is written. Any refusal returns before the commit and leaves no run behind.
Result<> open_marketing_run(store::Database& connection, const MarketingRunRequest& request, const OpenedRun& run) {
    // One moment serves the whole opening, so the run, its step runs and the worker's start agree
    // on the time.
    const std::int64_t now = run.started_at;
    // The position is used directly as an index into the stage catalogue, so the preparation must
    // carry one that exists there.
    const stages::MarketingStage& stage = stages::marketing_stages()[run.preparation.position];
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    TRY(workers::ensure_worker_free_to_run(connection, request.worker_id, std::nullopt));
    // The due check gets the trigger type and planned time as requested, and works against the
    // run's own start time and not a fresh clock reading.
    TRY(tovik::runs::check_scheduled_run_still_due(connection, request.worker_id, request.trigger_type,
                                                   request.scheduled_for, now));
    // The verified plan version is stored on the run and its definition feeds the decisions and
    // contracts below, so all of them describe the same plan even if another is activated later.
    workers::VerifiedRunPlan plan = TRY(workers::verify_active_plan_for_run(connection, request.worker_id));
    const tovik::runs::CampaignRunContext* campaign = request.campaign ? &*request.campaign : nullptr;
    const std::string target_validation = json::to_text(run_target_validation());
    const std::string capability_resolution = json::to_text(run_capability_resolution());
    const std::string connection_resolution = json::to_text(run_connection_resolution());
    // Without a campaign, the four campaign columns are passed as absent. The execution id ties
    // the run to the workflow execution that the end records update.
    TRY(run_records::insert_marketing_run(
        connection,
        {run.run_id, request.worker_id, now, request.trigger_type, request.execution_mode, request.scheduled_for,
         plan.plan_version_id, target_validation, capability_resolution, connection_resolution, run.execution_id,
         campaign ? std::optional<std::string_view>(campaign->occurrence_id) : std::nullopt,
         campaign ? std::optional<std::string_view>(campaign->assignment_id) : std::nullopt,
         campaign ? std::optional<std::string_view>(campaign->input_json) : std::nullopt,
         campaign ? campaign->preserved_next_run_at : std::nullopt}));
    // Saved before the worker is marked as started; the approval and duplicate paths later restore
    // the worker's schedule by this run's id.
    TRY(tovik::runs::save_run_schedule_resume_state(connection, run.run_id));
    // Stays null when the verified plan has no definition; the decisions and every contract
    // builder below are given that null as it is.
    const records::ResponsibilityPlanDefinition* definition = plan.plan ? &*plan.plan : nullptr;
    TRY(tovik::runs::record_plan_decisions(connection, run.run_id, plan.plan_version_id, definition, {},
                                           tovik::runs::RunRange::full));

    // Earlier stages are not run again: each input gets a step run that starts and completes at
    // the same moment and says it was reused. A stage with key "a" is stored as
    // "marketing:a:input", while a live run of it is "marketing:a", which keeps the two apart.
    for (const stages::MarketingStage& input : stages::earlier_input_stages(run.preparation.position)) {
        auto contract = TRY(tovik::runs::build_reusable_task_contract(connection, definition,
                                                                      std::string(input.plan_step_id)));
        nlohmann::json reuse = {{"message", input.input_message}, {"reused", true}};
        TRY(insert_step_run(connection, run.run_id, store::new_id("step-run"),
                            "marketing:" + std::string(input.key) + ":input", input.position, "completed", now, now,
                            input, input.input_label, "{}", contract, json::to_text(reuse)));
    }
    // The user's options are kept as the live step's configuration. All four keys are written even
    // when an option was not given, so a reader can tell an absent choice from an unknown key.
    nlohmann::json options = {{"requestedFormat", json::text_or_null(request.format)},
                    {"requestedKind", json::text_or_null(request.kind)},
                    {"revisionDraftId", json::text_or_null(request.revision_draft_id)},
                    {"revisionInstruction", json::text_or_null(request.revision_instruction)}};
    auto contract =
        TRY(tovik::runs::build_reusable_task_contract(connection, definition, std::string(stage.plan_step_id)));
    // Inserted as running, not queued, because the stage's work follows directly. Its id comes
    // from OpenedRun, and the end records find the step by it.
    TRY(insert_step_run(connection, run.run_id, run.stage_step_run_id, "marketing:" + std::string(stage.key),
                        stage.position, "running", now, std::nullopt, stage, stage.title, json::to_text(options),
                        contract, std::nullopt));
    // Queued in the same transaction, so the run never becomes visible without the image step it
    // is going to need.
    if (run.image)
        TRY(insert_campaign_image_step(connection, run.run_id, definition, *run.image));
    TRY(run_records::mark_worker_started(connection, request.worker_id, now));
    TRY(store::record_activity(
        connection, request.worker_id, run.run_id, "worker_started",
        request.trigger_type == "scheduled" ? "Scheduled marketing preparation started." : "Marketing preparation started.",
        nlohmann::json{{"browserActionPerformed", false}, {"executionLocation", "local_supported"}}));
    return transaction.commit();
}

// The callback runs on this transaction's connection and must write through it, or its result
// would not be undone with the rest. It should only store work already done, since the write lock
// is held throughout.
Result<> record_run_waiting_for_approval(store::Database& connection, const MarketingRunRequest& request,
                                         const OpenedRun& run, const StoreStageResult& store_result) {
    // The write lock is taken first, so that the result is stored only while the run, as
    // the guarded transitions below find it, still waits for it: a stop written by another
    // process before this transaction is seen by them, and one after it finds the work
    // recorded. Any refusal rolls the stored result back with the rest.
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    const nlohmann::json outcome = TRY(store_result(connection));
    // Read after the callback, so the approval, result and activity are stamped no earlier than
    // the stored work.
    const std::int64_t now = store::now_ms();
    const std::string message = outcome_message(outcome);
    // The step is moved first, and the run only if the step could be. Either one answering false
    // abandons the whole transaction, including what the callback stored.
    if (!TRY(run_records::request_step_approval(connection, run.stage_step_run_id, now, json::to_text(outcome))) ||
        !TRY(run_records::await_run_approval(connection, run.run_id)))
        return fail_run_ended_meanwhile();
    TRY(tovik::runs::restore_worker_schedule_after_run(connection, run.run_id, now, tovik::runs::LastRun::keep));
    nlohmann::json metadata = {{"kind", "marketing_artifact"}, {"outcome", outcome}, {"publicationPerformed", false}};
    // The fingerprint names the worker and artifact type but not the run: worker "w1" with an
    // outcome that has no type gives "marketing:w1:artifact" every time. Later results of the same
    // type therefore share it, while the row's own id stays new.
    TRY(store::execute(connection,
                       "INSERT INTO worker_results(id,worker_id,worker_run_id,title,content,metadata_json,fingerprint,"
                       "is_new,created_at) VALUES(?1,?2,?3,?4,?5,?6,?7,1,?8)",
                       store::new_id("result"), request.worker_id, run.run_id, message,
                       std::string_view("Review this exact grounded version in the Marketing workspace."),
                       json::to_text(metadata), "marketing:" + request.worker_id + ":" + outcome_artifact_type(outcome),
                       now));
    TRY(store::record_activity(connection, request.worker_id, run.run_id, "worker_completed", message,
                               nlohmann::json{{"browserActionPerformed", false}, {"publicationPerformed", false}}));
    // Part of the same commit, so the execution cannot be seen waiting for review before the
    // result it refers to exists.
    TRY(mark_marketing_execution_waiting(connection, run.execution_id, request.worker_id, run.run_id,
                                         run.preparation.stage, request.revision_draft_id));
    return transaction.commit();
}

// Opens a transaction of its own, so it must be called after the one that tried to store the
// result has ended, not from within it.
Result<> record_run_failure(store::Database& connection, const MarketingRunRequest& request, const OpenedRun& run,
                            const std::string& error) {
    const std::int64_t now = store::now_ms();
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    // Only a running step can fail here. One that was already stopped keeps the state and error it
    // has.
    if (!TRY(run_records::fail_step_run(connection, run.stage_step_run_id,
                                        {.from = {records::step_run_statuses::running}, .at = now, .error = error})))
        return fail_run_ended_meanwhile();
    // The run is expected to be running, unlike in the image step's failure, where the copy has
    // already moved the run to approval_required.
    TRY(run_records::fail_run(connection, run.run_id,
                              {.from = {records::run_statuses::running},
                               .summary = error,
                               .failed_step = run_records::FailedStepLabel::text(run.preparation.title),
                               .at = now}));
    TRY(run_records::mark_worker_needs_attention(connection, request.worker_id, now));
    TRY(store::record_activity(
        connection, request.worker_id, run.run_id, "worker_failed", error,
        nlohmann::json{{"recovery", "Review the saved error, correct the source or setup, and retry this exact step."},
             {"stage", run.preparation.stage}}));
    return transaction.commit();
}

// The run ends as completed instead of waiting for approval: there is nothing to review, so no
// worker_results row is written and the execution and occurrence are closed here as well.
Result<> record_duplicate_variation(store::Database& connection, const MarketingRunRequest& request,
                                    const OpenedRun& run) {
    const std::int64_t now = store::now_ms();
    nlohmann::json output = {{"deduplicated", true},
                   {"message", "No new campaign variation was saved"},
                   {"outcome", "no_new_variation"}};
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    // This guard protects everything below it, because the two plain updates of execution and
    // occurrence do not test the status they replace.
    if (!TRY(run_records::complete_step_run(connection, run.stage_step_run_id,
                                            {.from = {records::step_run_statuses::running},
                                             .at = now,
                                             .output_json = json::to_text(output),
                                             .clears = run_records::StepClears::error})))
        return fail_run_ended_meanwhile();
    // A queued campaign image would have illustrated the copy that was not saved.
    TRY(complete_campaign_image_not_needed(connection, run.run_id, now));
    TRY(run_records::complete_run(
        connection, run.run_id,
        {.from = {records::run_statuses::running},
         .at = now,
         .clears = run_records::Clears::summary | run_records::Clears::failed_step}));
    TRY(tovik::runs::restore_worker_schedule_after_run(connection, run.run_id, now, tovik::runs::LastRun::keep));
    // Parameter ?3 fills both completed_at and updated_at, so the two are equal for an execution
    // that ends this way.
    TRY(store::execute(connection,
                       "UPDATE marketing_workflow_executions SET status='completed',current_stage=?2,error_message=NULL,"
                       "completed_at=?3,updated_at=?3 WHERE id=?1",
                       run.execution_id, run.preparation.stage, now));
    // Matches by execution, so for a run that no campaign occurrence points to it changes no row
    // and the rest still commits.
    TRY(store::execute(connection,
                       "UPDATE marketing_campaign_occurrences SET status='completed',updated_at=?2 "
                       "WHERE workflow_execution_id=?1",
                       run.execution_id, now));
    TRY(store::record_activity(
        connection, request.worker_id, run.run_id, "marketing_duplicate_skipped",
        "No new campaign variation was saved because it matched earlier approved work.",
        nlohmann::json{{"deduplicated", true}, {"outcome", "no_new_variation"}, {"publicationPerformed", false},
             {"stage", run.preparation.stage}}));
    return transaction.commit();
}

}  // namespace tovik::marketing::runs
