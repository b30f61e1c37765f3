#pragma once
// Generated videos of a plan step: the start, which commits its job and cost reservation
// before the one billable submission, and the refresh, which asks the provider once and
// marks the job running, failed, or completed with the video saved as a new version.

#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "creative/video/video_exchanges.h"
#include "records/marketing/step_media_generation_inputs.h"
#include "support/result.h"

namespace tovik::creative {

// (200 + rate x seconds) / 1000 US dollars, the rate 70 at "720p" and 105 at "1080p";
// none for any other model or resolution.
std::optional<double> video_generation_price(std::string_view model_id, std::string_view resolution, int seconds);

// Answers the job record once the submission was made, whatever its outcome; refusals
// before it answer their sentence and leave no job. Blocks up to 45 seconds; pool thread.
Result<nlohmann::json> start_step_video_generation(const records::StartStepVideoGenerationInput& input);

// {job} or, when this refresh saved the video, {job, content}. A problem that may pass
// answers its text and changes nothing. Blocks up to 90 seconds per request; pool thread.
Result<nlohmann::json> refresh_step_video_generation(const records::VideoGenerationJobRequest& request,
                                                     const GoogleFileHosts& hosts = {});

}  // namespace tovik::creative
