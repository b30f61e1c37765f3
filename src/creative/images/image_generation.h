#pragma once
// One generated image for a plan step: checked and priced, its cost reserved and committed
// before the one provider request is sent, then verified and kept as a new version of the
// step's image artifact.

#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "records/marketing/step_media_generation_inputs.h"
#include "support/result.h"

namespace tovik::creative {

// US dollars per image for a model, size and quality; none for a combination without a price.
std::optional<double> image_generation_price(std::string_view model_id, std::string_view size,
                                             std::string_view quality);

// Answers the step's content input view, or the first refusal. Refusals before the
// reservation leave no trace; after it the reservation's status tells whether the
// provider took the request. No store connection is open while the provider works.
// Blocks for up to the provider's 120 seconds; runs on the blocking pool.
Result<nlohmann::json> generate_step_image(const records::GenerateStepImageInput& input);

}  // namespace tovik::creative
