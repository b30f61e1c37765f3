#pragma once
// A plan step's requests for generated media: one image, one video clip, and a status
// check of a video job a provider is still working on. Cost limits are US dollars.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include "records/engine/record_declaration.h"

namespace tovik::records {

// Input of `generate_step_image`.
struct GenerateStepImageInput {
    std::string worker_id;
    std::string plan_step_id;
    std::string step_type;
    std::optional<std::string> title;
    std::string prompt;
    std::optional<std::string> provider_id;
    std::optional<std::string> model_id;
    std::optional<std::string> credential_reference;
    std::optional<std::string> reference_artifact_id;
    std::optional<std::string> size;  // "1536x1024"
    std::optional<std::string> quality;
    std::optional<double> max_cost_usd;
    std::optional<double> max_daily_cost_usd;
    std::optional<double> max_7_day_cost_usd;
    std::optional<double> max_30_day_cost_usd;
    std::optional<std::string> request_key;
    std::optional<std::string> campaign_occurrence_id;
    std::optional<bool> allow_on_image_text;
};

// Input of `start_step_video_generation`.
struct StartStepVideoGenerationInput {
    std::string worker_id;
    std::string plan_step_id;
    std::string step_type;
    std::optional<std::string> title;
    std::string prompt;
    std::optional<std::string> provider_id;
    std::optional<std::string> model_id;
    std::optional<std::string> credential_reference;
    std::optional<std::string> reference_artifact_id;
    std::optional<std::string> aspect_ratio;  // "9:16"
    std::optional<std::string> resolution;    // "720p"
    std::optional<int64_t> duration_seconds;
    std::optional<double> max_cost_usd;
    std::optional<double> max_daily_cost_usd;
    std::optional<double> max_7_day_cost_usd;
    std::optional<double> max_30_day_cost_usd;
    std::optional<std::string> request_key;
    // The unconfirmed earlier job the user has reviewed; only a matching id lets a new
    // billable request go ahead after such a job.
    std::optional<std::string> reviewed_uncertain_job_id;
};

// Input of `refresh_step_video_generation`.
struct VideoGenerationJobRequest {
    std::string job_id;
};

const RecordSpec& record_spec(std::type_identity<GenerateStepImageInput>);
const RecordSpec& record_spec(std::type_identity<StartStepVideoGenerationInput>);
const RecordSpec& record_spec(std::type_identity<VideoGenerationJobRequest>);

}  // namespace tovik::records
