/*
 * Describes how requests for a step's image, its video and a video job's status map from JSON keys
 * to members. The image and video tables share their step, provider and cost keys but are written
 * out separately, so a change to a shared key has to be made in both. Values are not compared with
 * each other here; each cost limit is an independent optional.
 */
#include "records/marketing/step_media_generation_inputs.h"

#include "records/engine/json_forms.h"

namespace tovik::records {

const RecordSpec& record_spec(std::type_identity<GenerateStepImageInput>) {
    using R = GenerateStepImageInput;
    // Key strings are written by hand, not derived from member names: max_7_day_cost_usd is read
    // from "max7DayCostUsd". Renaming the member leaves the JSON alone, while changing the string
    // breaks whoever sends it.
    static const RecordSpec spec = make_record_spec(
        "GenerateStepImageInput",
        {
            required<&R::worker_id>("workerId"),
            required<&R::plan_step_id>("planStepId"),
            required<&R::step_type>("stepType"),
            optional<&R::title>("title"),
            required<&R::prompt>("prompt"),
            optional<&R::provider_id>("providerId"),
            optional<&R::model_id>("modelId"),
            optional<&R::credential_reference>("credentialReference"),
            optional<&R::reference_artifact_id>("referenceArtifactId"),
            optional<&R::size>("size"),
            optional<&R::quality>("quality"),
            optional<&R::max_cost_usd>("maxCostUsd"),
            optional<&R::max_daily_cost_usd>("maxDailyCostUsd"),
            optional<&R::max_7_day_cost_usd>("max7DayCostUsd"),
            optional<&R::max_30_day_cost_usd>("max30DayCostUsd"),
            optional<&R::request_key>("requestKey"),
            optional<&R::campaign_occurrence_id>("campaignOccurrenceId"),
            optional<&R::allow_on_image_text>("allowOnImageText"),
        });
    // An empty allow_on_image_text differs from false, so test for a value before reading the
    // flag.
    return spec;
}

const RecordSpec& record_spec(std::type_identity<StartStepVideoGenerationInput>) {
    using R = StartStepVideoGenerationInput;
    // No refusing policy is passed, so an image-only key such as "size" in a video request is
    // skipped without an error, and a misspelt optional key simply leaves its member empty.
    static const RecordSpec spec = make_record_spec(
        "StartStepVideoGenerationInput",
        {
            required<&R::worker_id>("workerId"),
            required<&R::plan_step_id>("planStepId"),
            required<&R::step_type>("stepType"),
            optional<&R::title>("title"),
            required<&R::prompt>("prompt"),
            optional<&R::provider_id>("providerId"),
            optional<&R::model_id>("modelId"),
            optional<&R::credential_reference>("credentialReference"),
            optional<&R::reference_artifact_id>("referenceArtifactId"),
            optional<&R::aspect_ratio>("aspectRatio"),
            optional<&R::resolution>("resolution"),
            optional<&R::duration_seconds>("durationSeconds"),
            optional<&R::max_cost_usd>("maxCostUsd"),
            optional<&R::max_daily_cost_usd>("maxDailyCostUsd"),
            optional<&R::max_7_day_cost_usd>("max7DayCostUsd"),
            optional<&R::max_30_day_cost_usd>("max30DayCostUsd"),
            optional<&R::request_key>("requestKey"),
            optional<&R::reviewed_uncertain_job_id>("reviewedUncertainJobId"),
        });
    return spec;
}

const RecordSpec& record_spec(std::type_identity<VideoGenerationJobRequest>) {
    static const RecordSpec spec = make_record_spec(
        "VideoGenerationJobRequest", {required<&VideoGenerationJobRequest::job_id>("jobId")});
    return spec;
}

}  // namespace tovik::records
