#pragma once
// One generated image for a plan step: checked and priced, its cost reserved and committed
// before the one provider request is sent, then verified and kept as a new version of the
// step's image artifact.

#include <functional>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "records/marketing/step_media_generation_inputs.h"
#include "support/result.h"

namespace tovik::store {
class Database;
}

namespace tovik::creative {

// US dollars per image for a model, size and quality; none for a combination without a price.
std::optional<double> image_generation_price(std::string_view model_id, std::string_view size,
                                             std::string_view quality);

// Answers the step's content input view, or the first refusal. Refusals before the
// reservation leave no trace; after it the reservation's status tells whether the
// provider took the request. No store connection is open while the provider works.
// Blocks for up to the provider's 120 seconds; runs on the blocking pool.
Result<nlohmann::json> generate_step_image(const records::GenerateStepImageInput& input);

// The caller's own work in the transaction that records the image, with the view the
// answer would be: its failure stores nothing of the image and is the answer.
using StepImageSaveWork = std::function<Result<>(store::Database&, const nlohmann::json& view)>;

// generate_step_image, with `also` done in the transaction that records the image.
Result<nlohmann::json> generate_step_image_with(const records::GenerateStepImageInput& input,
                                                const StepImageSaveWork& also);

}  // namespace tovik::creative
