/*
 * Maps the creative media inputs between camelCase JSON keys and struct members, with one overload
 * per input. The tables settle only which keys exist and which may be missing; amounts, actions
 * and media data are left to the commands. Each table is built on the first call and lives until
 * the program ends, so callers may keep the reference.
 */
#include "records/marketing/creative_inputs.h"

#include "records/engine/json_forms.h"

namespace tovik::records {

const RecordSpec& record_spec(std::type_identity<MediaNodeBudgetRequest>) {
    using R = MediaNodeBudgetRequest;
    static const RecordSpec spec = make_record_spec(
        "MediaNodeBudgetRequest", {required<&R::worker_id>("workerId"), required<&R::plan_step_id>("planStepId")});
    return spec;
}

const RecordSpec& record_spec(std::type_identity<SaveMediaNodeBudgetInput>) {
    using R = SaveMediaNodeBudgetInput;
    // Keys are spelled out by hand, digits included: max_7_day_cost_usd is `max7DayCostUsd`. The
    // zeros in the struct are no fallback for a missing daily, 7-day or 30-day amount, since those
    // keys are required.
    static const RecordSpec spec = make_record_spec(
        "SaveMediaNodeBudgetInput",
        {
            required<&R::worker_id>("workerId"),
            required<&R::plan_step_id>("planStepId"),
            optional<&R::max_request_cost_usd>("maxRequestCostUsd"),
            required<&R::max_daily_cost_usd>("maxDailyCostUsd"),
            required<&R::max_7_day_cost_usd>("max7DayCostUsd"),
            required<&R::max_30_day_cost_usd>("max30DayCostUsd"),
        });
    return spec;
}

const RecordSpec& record_spec(std::type_identity<CreativeArtifactReviewInput>) {
    using R = CreativeArtifactReviewInput;
    static const RecordSpec spec = make_record_spec(
        "CreativeArtifactReviewInput", {required<&R::artifact_id>("artifactId"), required<&R::action>("action")});
    return spec;
}

const RecordSpec& record_spec(std::type_identity<CreativeArtifactRequest>) {
    using R = CreativeArtifactRequest;
    static const RecordSpec spec = make_record_spec(
        "CreativeArtifactRequest", {required<&R::artifact_id>("artifactId"), optional<&R::version_id>("versionId")});
    return spec;
}

const RecordSpec& record_spec(std::type_identity<ImportStepMediaInput>) {
    using R = ImportStepMediaInput;
    // The file travels as text inside the JSON, and `data_base64` holds it still encoded. Base64
    // spends 4 characters on 3 bytes, so a 3 MB file takes about 4 MB here.
    static const RecordSpec spec = make_record_spec(
        "ImportStepMediaInput",
        {
            required<&R::worker_id>("workerId"),
            required<&R::plan_step_id>("planStepId"),
            required<&R::step_type>("stepType"),
            required<&R::input_mode>("inputMode"),
            optional<&R::title>("title"),
            required<&R::original_filename>("originalFilename"),
            required<&R::mime_type>("mimeType"),
            required<&R::data_base64>("dataBase64"),
        });
    return spec;
}

}  // namespace tovik::records
