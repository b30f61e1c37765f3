/*
 * Carries an optional image through a marketing run, from the decision to make one to the record
 * of how it ended. The decision draws a step run id that the insert, the start and the recorded
 * outcome then share. The generator works between two short writes: the step's start before it,
 * and after it either a callback that records success together with the image or a separate
 * transaction that records failure. Step changes are guarded by the state they expect, so a run
 * that ended meanwhile surfaces as ErrorKind::run_ended and is not overwritten. When no copy was
 * saved, the queued step is completed instead.
 */
#include "marketing/runs/campaign_image_step.h"

#include <nlohmann/json.hpp>

#include "json/value_helpers.h"
#include "json/writer.h"
#include "marketing/executions/run_status.h"
#include "marketing/images/campaign_image.h"
#include "run_records/marketing_run_writes.h"
#include "run_records/run_transitions.h"
#include "run_records/step_run_transitions.h"
#include "runs/start/reusable_task_contract.h"
#include "store/app_tables/activity.h"
#include "store/sqlite/database.h"
#include "store/sqlite/json_column.h"
#include "store/sqlite/query.h"
#include "store/sqlite/transaction.h"
#include "store/time_and_ids/clock.h"
#include "store/time_and_ids/ids.h"

namespace tovik::marketing::runs {

namespace {

// Used both as the step run's label and as the failed step named on the run, so the two texts stay
// the same.
constexpr std::string_view k_image_label = "Create the campaign image";

// Finds the marketing occurrence row through the execution that owns it. Having no such row is an
// error, because the generator is called with its id.
Result<std::string> execution_occurrence(store::Database& connection, std::string_view execution_id) {
    std::optional<std::string> occurrence = TRY(store::query_row(
        connection, "SELECT id FROM marketing_campaign_occurrences WHERE workflow_execution_id=?1 LIMIT 1",
        [](const store::Row& row) { return row.text(0); }, execution_id));
    if (!occurrence)
        return fail("The store answered no value.");
    return std::move(*occurrence);
}

// Inside the transaction that records the image, so that a step stopped meanwhile keeps no
// image: a refusal here rolls the image back with the rest.
Result<> record_image_ready(store::Database& connection, std::string_view worker_id, std::string_view run_id,
                            const CampaignImageStep& step, const tovik::runs::CampaignRunContext& campaign,
                            std::string_view occurrence_id, const nlohmann::json& view) {
    const std::int64_t now = store::now_ms();
    nlohmann::json output = {{"artifact", json::member_or_null(view, "artifact")},
                             {"message", "Campaign image ready for review"}};
    // A false answer is not a store error: it means the step was no longer in the state this
    // change expects. The failure goes back through the generator to perform_campaign_image_step,
    // which recognises it by its kind.
    if (!TRY(run_records::request_step_approval(connection, step.step_run_id, now, json::to_text(output))))
        return fail_run_ended_meanwhile();
    // The two ids differ: one is the campaign's occurrence from the run context, the other the
    // marketing row found through the execution.
    TRY(store::record_activity(connection, worker_id, run_id, "campaign_image_ready",
                               "This Campaign run created its own image for review.",
                               nlohmann::json{{"campaignOccurrenceId", campaign.occurrence_id},
                                              {"copyUsedAsImageInput", false},
                                              {"marketingOccurrenceId", occurrence_id}}));
    return {};
}

// The copy stays waiting for review; only the run shows that its image is missing.
Result<> record_image_failure(store::Database& connection, std::string_view worker_id, std::string_view run_id,
                              const CampaignImageStep& step, const tovik::runs::CampaignRunContext& campaign,
                              const std::string& error) {
    const std::int64_t now = store::now_ms();
    // Immediate takes the write lock at once, so no other writer can come between the step's
    // guarded change and the run's. Returning before the commit leaves neither of them written.
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    if (!TRY(run_records::fail_step_run(connection, step.step_run_id,
                                        {.from = {records::step_run_statuses::running}, .at = now, .error = error})))
        return fail_run_ended_meanwhile();
    // The run waits for the copy's review; it ends only once that is decided.
    TRY(run_records::fail_run(connection, run_id,
                              {.from = {records::run_statuses::approval_required},
                               .summary = error,
                               .failed_step = run_records::FailedStepLabel::text(k_image_label)}));
    TRY(store::record_activity(connection, worker_id, run_id, "campaign_image_failed", error,
                               nlohmann::json{{"campaignOccurrenceId", campaign.occurrence_id},
                                              {"recovery", "Open this Campaign item and retry its image."}}));
    return transaction.commit();
}

}  // namespace

// For example, an input of {"decisions":{"imageMode":"none"}} gives no step, while any other text
// there gives a step carrying that text unchanged; the mode is not checked against a list here.
std::optional<CampaignImageStep> decide_campaign_image_step(
    const std::optional<tovik::runs::CampaignRunContext>& campaign) {
    if (!campaign)
        return std::nullopt;
    std::optional<nlohmann::json> input = store::parse_json_column(campaign->input_json);
    if (!input)
        return std::nullopt;
    const std::string* mode = json::text_member(json::member_or_null(*input, "decisions"), "imageMode");
    if (!mode || *mode == "none")
        return std::nullopt;
    // The id is drawn before any row exists, so the caller can hold the step while the run is
    // being opened and use the same id afterwards to start and finish it.
    return CampaignImageStep{store::new_id("step-run"), *mode};
}

Result<> insert_campaign_image_step(store::Database& connection, std::string_view run_id,
                                    const records::ResponsibilityPlanDefinition* plan, const CampaignImageStep& step) {
    auto contract = TRY(tovik::runs::build_reusable_task_contract(connection, plan, std::string("campaign-image")));
    TRY(run_records::insert_campaign_image_step_run(connection, step.step_run_id, run_id, k_image_label,
                                                    json::to_text(nlohmann::json{{"imageMode", step.image_mode}}),
                                                    contract));
    return {};
}

Result<> perform_campaign_image_step(store::Database& connection, std::string_view worker_id,
                                     std::string_view run_id, std::string_view execution_id,
                                     const CampaignImageStep& step, const tovik::runs::CampaignRunContext& campaign) {
    // Looked up before the step is started, so a missing occurrence is answered as an error while
    // the step run is still queued.
    const std::string occurrence_id = TRY(execution_occurrence(connection, execution_id));
    // This start is what the later records build on: record_image_failure accepts only a running
    // step, so it could not record a failure for one still queued.
    if (!TRY(run_records::start_queued_step_run(connection, step.step_run_id, store::now_ms())))
        return fail_run_ended_meanwhile();
    const nlohmann::json decisions =
        store::parse_json_column(campaign.input_json).value_or(nlohmann::json::object());
    // The callback writes through the connection it is handed, not the outer one, because that is
    // where the transaction holding the new image is open.
    Result<nlohmann::json> image = images::generate_campaign_image(
        worker_id, occurrence_id, decisions, [&](store::Database& db, const nlohmann::json& view) {
            return record_image_ready(db, worker_id, run_id, step, campaign, occurrence_id, view);
        });
    // Must be tested before the general failure below: whoever ended the run has already settled
    // its state, so there is no failure left to record, and the kind is kept for the caller.
    if (!image && image.error().is(ErrorKind::run_ended))
        return fail(image.error());
    // Once the failure is recorded the caller gets success, so a successful answer from this
    // method does not mean that an image exists.
    if (!image)
        return record_image_failure(connection, worker_id, run_id, step, campaign, image.error());
    return refresh_marketing_run_status(connection, run_id);
}

// Takes the caller's time, so that the skipped step carries the same moment as the rest of the
// run's completion.
Result<> complete_campaign_image_not_needed(store::Database& connection, std::string_view run_id, std::int64_t now) {
    TRY(run_records::complete_queued_campaign_image(
        connection, run_id, now,
        json::to_text(nlohmann::json{{"message", "Image creation was skipped because this occurrence had no new copy"},
                                     {"outcome", "not_needed"}})));
    return {};
}

}  // namespace tovik::marketing::runs
