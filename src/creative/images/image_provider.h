#pragma once
// The image interfaces of the two providers: the one request of a generation (OpenAI's
// generation or edit endpoint, Google's interactions endpoint), its sending, and finding
// the image in a successful answer. No store, no files.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/http/http_exchange.h"
#include "support/result.h"

namespace tovik::creative {

struct ReferenceImage {
    std::string artifact_id;
    std::string version_id;
    std::string mime_type;
    std::string bytes;
};

struct ImageProviderRequest {
    std::string provider_id;  // "openai" or "google"
    std::string model_id;
    std::string size;
    std::string quality;
    std::string prompt;
    const ReferenceImage* reference = nullptr;  // outlives the call when set
    std::string base_address;
    std::string api_key;  // held for the one request, never logged or stored
};

struct PreparedImageRequest {
    std::string provider_id;
    platform::http::HttpRequest http;
};

struct ImageExchange {
    std::uint16_t status = 0;
    std::optional<std::string> provider_request_id;
    std::string body;
};

struct ProviderImage {
    std::string data_base64;
    std::string mime_type;
};

// The aspect ratio and image size Google is asked for; "Choose a supported image shape"
// for a size outside the three shapes.
Result<std::pair<std::string, std::string>> google_image_shape(std::string_view size, std::string_view quality,
                                                               std::string_view model_id);

// Fails with "Choose a supported image shape" or "The selected product image type is
// unsupported".
Result<PreparedImageRequest> prepare_image_request(const ImageProviderRequest& request);

// One exchange, bounded by 120 seconds. Fails only when no answer came: "Image generation
// timed out. Nothing was saved; try again." or "Could not reach {OpenAI|Google} for image
// generation: " and the client's text. Blocks; any thread but the main one.
Result<ImageExchange> send_image_request(const PreparedImageRequest& request);

// The image data of a 2xx answer, or the provider's "returned no image data" or
// "returned an unreadable image response" sentence.
Result<ProviderImage> read_provider_image(std::string_view provider_id, std::string_view body);

}  // namespace tovik::creative
