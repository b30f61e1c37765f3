#pragma once
// Video generation jobs: the one reader that turns a job row into its JSON record, the
// job a step shows, and the selection snapshot by which a finished video notices that the
// user chose other content while it rendered.

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "records/ai/prompt_inputs.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::creative {

// The job record (keys in ascending order; never the credential reference, the provider's
// operation id or the reservation). Fails with "That video request is unavailable" or the
// store's text. Inside or outside the caller's transaction.
Result<nlohmann::json> read_creative_generation_job(store::Database& connection, std::string_view job_id);

// {job}: the step's job in progress, else its newest job, else null. Main thread.
Result<nlohmann::json> get_pending_step_video_generation(const records::StepContentInputRequest& request);

// The step's mode, artifact and that artifact's current and approved versions and status
// as one JSON array text, or "null" for a step without a content input.
Result<std::string> step_content_selection_snapshot(store::Database& connection, std::string_view worker_id,
                                                    std::string_view plan_step_id);

}  // namespace tovik::creative
