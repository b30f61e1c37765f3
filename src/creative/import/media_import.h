#pragma once
// Media the user brings to a plan step: a file picked in the page (sent as base64), or a
// product image downloaded from a page of a website the task has approved. Each becomes a
// new version of the step's artifact of that media type and the step's content input.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "records/marketing/creative_inputs.h"
#include "records/workers/step_content_inputs.h"
#include "support/result.h"

namespace tovik::creative {

// The longest base64 text of one picked file that the import reads (a video of the largest
// size, as base64): the largest argument any command of the program accepts.
inline constexpr std::size_t k_media_base64_limit = 140'000'000;

// Checks the mode, decodes and checks the file by its content (an image must decode within
// the picture budget and be at least 64 x 64 pixels, else "The selected image is not
// readable" or the size sentence), and that the task exists ("Task not found"); then writes
// it as "v{n}-{sha1}.{ext}" in the artifact's folder and records the version in one
// transaction; the same content again only updates the mode. A failure leaves neither the
// file nor a folder it made. Answers the step's content input view. Any thread.
Result<nlohmann::json> import_step_media_input(const records::ImportStepMediaInput& input);

// What the website import needs of the public web: the address rule and a bounded GET
// that follows redirects itself, checks every hop's resolved addresses and connects only
// to the checked ones. Marketing owns both; the app hands them over.
struct PublicImageResponse {
    std::uint16_t status = 0;
    std::optional<std::string> content_type;
    std::optional<std::uint64_t> announced_length;
    std::string body;
    bool body_too_large = false;  // the body passed `max_body_bytes`
    bool body_cut_short = false;  // the body broke off: only the status and headers came
};
struct PublicImageFetch {
    // The address as the address parser writes it, or the rule's refusal sentence.
    std::function<Result<std::string>(std::string_view address)> check_address;
    std::function<Result<PublicImageResponse>(std::string_view checked_address, int redirect_limit,
                                              std::chrono::milliseconds timeout, std::string_view user_agent,
                                              std::size_t max_body_bytes)>
        get;
};

// Refuses a page that is not a ready website source of the worker before anything is
// sent, downloads the image (at most 20 MB by announced length and by body) and imports it
// as user-supplied with the approved website as its provenance, both in the import's one
// transaction. Blocks for the download; any thread.
Result<nlohmann::json> import_step_media_from_url(const records::ImportStepMediaUrlInput& input,
                                                  const PublicImageFetch& fetch);

}  // namespace tovik::creative
