#pragma once
// The inputs of the creative media commands: a plan step's media budget, the review and
// preview of a creative artifact, and a media file the user supplies to a step. They skip
// keys they do not declare. A plan step is named by `worker_id` and `plan_step_id`.

#include <optional>
#include <string>
#include <type_traits>

#include "records/engine/record_declaration.h"

namespace tovik::records {

struct MediaNodeBudgetRequest {
    std::string worker_id;
    std::string plan_step_id;
};

// Amounts in US dollars; the command judges their range.
struct SaveMediaNodeBudgetInput {
    std::string worker_id;
    std::string plan_step_id;
    std::optional<double> max_request_cost_usd;  // none: no per-request limit
    double max_daily_cost_usd = 0;
    double max_7_day_cost_usd = 0;
    double max_30_day_cost_usd = 0;
};

struct CreativeArtifactReviewInput {
    std::string artifact_id;
    std::string action;
};

struct CreativeArtifactRequest {
    std::string artifact_id;
    std::optional<std::string> version_id;
};

struct ImportStepMediaInput {
    std::string worker_id;
    std::string plan_step_id;
    std::string step_type;
    std::string input_mode;
    std::optional<std::string> title;
    std::string original_filename;
    std::string mime_type;
    std::string data_base64;  // decoded by the command
};

const RecordSpec& record_spec(std::type_identity<MediaNodeBudgetRequest>);
const RecordSpec& record_spec(std::type_identity<SaveMediaNodeBudgetInput>);
const RecordSpec& record_spec(std::type_identity<CreativeArtifactReviewInput>);
const RecordSpec& record_spec(std::type_identity<CreativeArtifactRequest>);
const RecordSpec& record_spec(std::type_identity<ImportStepMediaInput>);

}  // namespace tovik::records
