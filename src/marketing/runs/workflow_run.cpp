/*
 * Carries one marketing preparation from the readiness tests through the opened run and the
 * provider's work to one of its endings. A single OpenedRun is filled step by step and hands the
 * same ids and start time to every record function. The order matters: the stage is chosen first,
 * because the refusals and the execution depend on it, and the execution exists before the run
 * opens, because the run's records carry its id. A refusal before the opening inserts no run,
 * while a failure of the stage after it is recorded on the run before the caller gets the error.
 */
#include "marketing/runs/workflow_run.h"

#include <nlohmann/json.hpp>

#include "json/value_helpers.h"
#include "marketing/executions/run_status.h"
#include "marketing/executions/workflow_executions.h"
#include "marketing/preparation/preparation_request.h"
#include "marketing/runs/run_records.h"
#include "marketing/stages/stage_catalogue.h"
#include "run_records/worker_status.h"
#include "runs/scheduler/scheduled_start.h"
#include "store/app_tables/activity.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/json_column.h"
#include "store/sqlite/query.h"
#include "store/sqlite/transaction.h"
#include "store/time_and_ids/clock.h"
#include "store/time_and_ids/ids.h"
#include "workers/definition/worker_queries.h"
#include "workers/plans/plan_versions.h"
#include "workers/schedules/schedule_rules.h"
#include "workers/templates/starter_identity.h"
#include "workers/views/worker_detail.h"

namespace tovik::marketing::runs {

namespace {

// Written copy of the worker's active campaign decides whether drafts may be generated:
// the user may write their own, or have turned copy off for the campaign.
Result<> check_campaign_copy_mode(store::Database& connection, std::string_view worker_id) {
    // Two levels of optional: the outer one is empty when the worker has no active campaign, the
    // inner one when the campaign's policy column is null. With several active campaigns the
    // oldest decides.
    std::optional<std::optional<std::string>> policy = TRY(store::query_row(
        connection,
        "SELECT copy_policy_json FROM marketing_campaigns WHERE worker_id=?1 AND status='active' "
        "ORDER BY created_at LIMIT 1",
        [](const store::Row& row) { return row.optional_text(0); }, worker_id));
    // The default holds for a missing campaign, a null policy, text that does not parse and a
    // policy without a text "mode". Generation is therefore refused only on an explicit choice:
    // {"mode":"none"} refuses, {} goes on.
    std::string mode = "prepare";
    if (policy && *policy)
        if (std::optional<nlohmann::json> value = store::parse_json_column(**policy))
            if (const std::string* text = json::text_member(*value, "mode"))
                mode = *text;
    if (mode == "use_own")
        return fail("This campaign uses your own written copy. Add the exact text you want to review instead of "
                    "generating a draft.");
    if (mode == "none")
        return fail("Written copy is turned off for this campaign. Change the campaign choices before asking Tovik "
                    "to write a post.");
    return {};
}

// Only an execution waiting at this very stage counts. One that waits at another stage of the same
// worker does not hold back the start.
Result<bool> stage_waits_for_review(store::Database& connection, std::string_view worker_id, std::string_view stage) {
    return store::query_bool(connection,
                             "SELECT EXISTS(SELECT 1 FROM marketing_workflow_executions WHERE worker_id=?1 "
                             "AND status='waiting_for_approval' AND current_stage=?2)",
                             worker_id, stage);
}

// A scheduled start while its stage still waits for the user: nothing runs, the task moves
// on to its next time, and the skip is written down.
Result<records::WorkerDetail> skip_scheduled_start(store::Database& connection, const MarketingRunRequest& request,
                                                   std::string_view stage, std::int64_t now) {
    workers::WorkerScheduleSettings schedule = TRY(workers::worker_schedule_settings(connection, request.worker_id));
    {
        auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
        // The test shares the immediate transaction with the new time written below, so no other
        // writer can change the schedule between the two. If the start is no longer due, TRY
        // returns before the commit is reached.
        TRY(tovik::runs::check_scheduled_run_still_due(connection, request.worker_id, request.trigger_type,
                                                       request.scheduled_for, now));
        // The next time is worked out from the time that was missed, or from now when the start
        // carried none.
        std::optional<std::int64_t> next = workers::next_run_after_missed(
            schedule.schedule_type, schedule.schedule_config, request.scheduled_for.value_or(now), now);
        TRY(run_records::mark_worker_active(connection, request.worker_id, next, now));
        TRY(store::record_activity(connection, request.worker_id, std::nullopt, "marketing_schedule_waiting_for_review",
                                   "Scheduled marketing preparation is waiting for your review.",
                                   nlohmann::json{{"scheduledFor", json::integer_or_null(request.scheduled_for)},
                                                  {"stage", stage}}));
        // Committed inside the block, so that the transaction is over before the worker's detail
        // is read for the answer.
        TRY(transaction.commit());
    }
    return workers::load_worker_detail(connection, request.worker_id);
}

// An ending that found the run stopped or ended meanwhile wrote nothing, and no later step
// of this run will end its execution: it is ended here. Answers the ending as it was.
Result<> end_execution_of_ended_run(store::Database& connection, const OpenedRun& run, Result<> ending) {
    // Success and errors of other kinds pass through untouched. If ending the execution fails
    // itself, that failure is returned in place of the ending.
    if (!ending && ending.error().is(ErrorKind::run_ended))
        TRY(end_marketing_execution_of_ended_run(connection, run.execution_id, k_run_ended_meanwhile));
    return ending;
}

}  // namespace

Result<records::WorkerDetail> run_marketing_workflow(const MarketingRunRequest& request,
                                                     const ai::execution::AiExecutionServices& services) {
    store::Database connection = TRY(store::open_database());
    std::optional<records::Worker> worker = TRY(workers::query_worker_summary(connection, request.worker_id));
    if (!worker)
        return fail("Task not found");
    // The active plan version has to be there first, since the readiness test judges the worker by
    // that version's plan.
    records::ResponsibilityPlanVersion version = TRY(workers::ensure_active_plan_version(connection, *worker));
    if (!TRY(workers::check_marketing_workflow_readiness(connection, *worker, version.plan)))
        return fail("This task is not a Marketing workflow.");

    OpenedRun run;
    // Read once: the same moment serves as the run's start and as "now" when a scheduled start is
    // skipped.
    run.started_at = store::now_ms();
    run.run_id = store::new_id("run");
    run.preparation = TRY(stages::select_marketing_preparation(request.worker_id, request.kind));
    // Tested before an execution is started, so a campaign that forbids generated copy leaves
    // neither an execution nor a run behind. Stages other than drafts are not held back by the
    // copy mode.
    if (run.preparation.stage == stages::k_drafts_stage)
        TRY(check_campaign_copy_mode(connection, request.worker_id));
    // The store is asked only for a scheduled trigger; a manual start goes on even while the stage
    // waits for review. The skip must come before the execution is started or resumed.
    if (request.trigger_type == "scheduled" && TRY(stage_waits_for_review(connection, request.worker_id,
                                                                          run.preparation.stage)))
        return skip_scheduled_start(connection, request, run.preparation.stage, run.started_at);

    run.execution_id = TRY(start_or_resume_marketing_execution(
        {request.worker_id, request.trigger_type, request.scheduled_for, run.preparation.stage,
         request.revision_draft_id}));
    run.stage_step_run_id = store::new_id("step-run");
    // Decided before the opening, which receives it with the rest of the run. The image step at
    // the end dereferences the request's campaign untested, so an image may be decided only for a
    // request that has one.
    run.image = decide_campaign_image_step(request.campaign);
    TRY(open_marketing_run(connection, request, run));

    // No transaction is open while the provider works.
    MarketingPreparationRequest stage_request{request.worker_id,        run.run_id,
                                              request.kind,             request.format,
                                              request.revision_draft_id, request.revision_instruction,
                                              std::nullopt};
    if (request.campaign)
        stage_request.brief = store::parse_json_column(request.campaign->input_json);
    // Kept as a Result and not unwrapped with TRY: the run is open by now, and an early return
    // would leave it live, so that the worker's next start would be refused.
    Result<PreparedMarketingWork> prepared = prepare_grounded_marketing_work(stage_request, services);
    // Only a campaign item ends well on repeated copy. The same error without a campaign falls
    // through to the failure path below.
    if (!prepared && request.campaign && prepared.error().is(ErrorKind::duplicate)) {
        TRY(end_execution_of_ended_run(connection, run, record_duplicate_variation(connection, request, run)));
        return workers::load_worker_detail(connection, request.worker_id);
    }
    // A failed preparation and a failed record are brought into one Result, so that both are
    // handled once below. The callback holds `prepared` by reference and is passed only when it
    // has a value; it must not be kept beyond this call.
    Result<> waiting =
        prepared ? end_execution_of_ended_run(connection, run,
                                              record_run_waiting_for_approval(
                                                  connection, request, run,
                                                  [&prepared](store::Database& db) {
                                                      return store_prepared_marketing_work(db, *prepared);
                                                  }))
                 : Result<>(fail(prepared.error()));
    if (!waiting) {
        // When the record found the run already ended, its execution was ended with it. Recording
        // a failure now would write over that ending.
        if (waiting.error().is(ErrorKind::run_ended))
            return fail(waiting.error());
        // The stage's own refusal, or the store's failure to keep its result, fails the run.
        TRY(end_execution_of_ended_run(connection, run,
                                       record_run_failure(connection, request, run, waiting.error())));
        // Reached only when the failure was recorded on the run. If that record finds the run
        // ended, TRY returns first and the execution keeps the ending it was given there.
        TRY(fail_marketing_execution(run.execution_id, run.preparation.stage, waiting.error()));
        return fail(waiting.error());
    }
    // The run's status is settled once its image, which it still has to make, is made.
    if (run.image)
        TRY(perform_campaign_image_step(connection, request.worker_id, run.run_id, run.execution_id, *run.image,
                                        *request.campaign));
    else
        TRY(refresh_marketing_run_status(connection, run.run_id));
    return workers::load_worker_detail(connection, request.worker_id);
}

Result<records::WorkerDetail> run_handed_off_marketing_start(const tovik::runs::LiveRunRequest& request,
                                                             const ai::execution::AiExecutionServices& services) {
    // Kind, format and the revision fields stay empty, so the stage is selected without a
    // requested kind. The copied trigger matters: "scheduled" opens the path that skips a stage
    // still under review.
    MarketingRunRequest marketing;
    marketing.worker_id = request.worker_id;
    marketing.trigger_type = request.trigger_type;
    marketing.execution_mode = request.execution_mode;
    marketing.scheduled_for = request.scheduled_for;
    marketing.campaign = request.campaign;
    return run_marketing_workflow(marketing, services);
}

}  // namespace tovik::marketing::runs
