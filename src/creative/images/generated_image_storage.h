#pragma once
// A provider's image, trusted only once decoded, checked against its type, opened as a
// picture and measured; then written into the artifact's folder by write, read back,
// rename, and recorded as a new version of the step's image artifact awaiting review.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "creative/images/image_provider.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::creative {

struct GeneratedImage {
    std::string bytes;
    std::string mime_type;
    std::string extension;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string content_hash;
};

// Fails with the sentence of the first check that does not hold.
Result<GeneratedImage> verify_generated_image(const ProviderImage& image);

// Everything the saved version records of its request.
struct GeneratedImageRecord {
    std::string worker_id;
    std::string plan_step_id;
    std::string step_type;
    std::optional<std::string> title;
    std::optional<std::string> campaign_occurrence_id;
    bool allow_on_image_text = false;
    double estimated_cost_usd = 0;
    double documented_output_cost_usd = 0;
    double cost_ceiling_usd = 0;
    std::string size;
    std::string quality;
    std::optional<std::string> reference_artifact_id;
    std::optional<std::string> reference_version_id;
    std::string prompt;
    std::optional<std::string> provider_request_id;
    std::string provider_id;
    std::string model_id;
    std::string credential_reference;
};

// The caller's own work in the transaction that records the image, once the version is
// written and before the commit: a failure stores nothing of the image and is the answer.
using ImageSaveWork = std::function<Result<>(store::Database&)>;

// Stores the image file and its version in one transaction, with `also` when given, and
// answers the connection it committed on. A failed save leaves no file under the final name
// and no rows.
Result<store::Database> store_generated_image(const GeneratedImageRecord& record, const GeneratedImage& image,
                                              const ImageSaveWork& also = {});

}  // namespace tovik::creative
