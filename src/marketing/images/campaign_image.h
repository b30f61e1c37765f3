#pragma once
// The image of a campaign item: whether the item wants one, what shapes it (the item's own
// choices, the campaign's visual policy, the product or brand image the user supplied,
// the Google image account and the media budget of the task's image step), and the one
// request handed to the creative media generation. Writes nothing itself.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "creative/images/image_generation.h"
#include "support/result.h"

namespace tovik::marketing::images {

// The model a campaign image is asked of: the account's model, except that the full
// "gemini-3.1-flash-image" gives way to its lighter sibling when the per-request limit
// admits the lighter one but not the full one. Pure.
std::string campaign_image_model(std::string_view account_model, std::optional<double> max_request_cost_usd);

// Answers the generator's view of the new image unchanged, or the first refusal: "This
// Campaign item does not request an image" (without opening the store), "Add a product or
// brand image for this Campaign item, then retry its image.", "Connect a Google image
// account before this Campaign can create its visual", a store error, or the generator's
// own sentence. `occurrence_id` is the marketing campaign occurrence the image is for;
// `decisions` the item's decision document. No store connection is open while the
// provider works. Blocks for the provider: the run's own thread.
// `also` is done in the transaction that records the image (creative::generate_step_image_with).
Result<nlohmann::json> generate_campaign_image(std::string_view worker_id, std::string_view occurrence_id,
                                               const nlohmann::json& decisions,
                                               const creative::StepImageSaveWork& also = {});

}  // namespace tovik::marketing::images
