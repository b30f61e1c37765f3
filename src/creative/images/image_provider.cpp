/*
 * Builds the single HTTP request for an image, sends it and picks the base64 image text out of the
 * answer. The three steps are separate so the caller can reserve the cost between preparing and
 * sending, and judge the status before reading. Google and OpenAI differ in address, key header,
 * body and answer layout, and the provider id selects the branch each time. The image text is
 * passed on undecoded; decoding and checking it belong to the caller's next step.
 */
#include "creative/images/image_provider.h"

#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "support/base64.h"
#include "support/crypto.h"
#include "support/text.h"

namespace tovik::creative {

namespace {

constexpr std::chrono::milliseconds k_time_limit{120'000};
// An image answer carries at most 30,000,000 characters of image text; the bound leaves
// room for the JSON around it.
constexpr std::size_t k_answer_limit = 40'000'000;

// Anything but "google" is labelled OpenAI; the generation code has already refused other ids by
// then.
std::string_view provider_label(std::string_view provider_id) {
    return provider_id == "google" ? "Google" : "OpenAI";
}

// Lets a path be appended with its own slash: a base ending in "v1//" becomes "v1", and adding
// "/interactions" gives a single slash.
std::string without_trailing_slashes(std::string address) {
    while (address.ends_with('/'))
        address.pop_back();
    return address;
}

// A MIME type made of visible ASCII without the quotes and line breaks that would break
// out of the part header.
bool usable_content_type(std::string_view type) {
    if (type.empty())
        return false;
    // Space is 32 and so refused as well: "image/png" passes, "image/png; a=b" does not. Reading
    // as unsigned puts bytes beyond ASCII above 126.
    for (unsigned char c : type)
        if (c < 33 || c > 126 || c == '"')
            return false;
    return true;
}

// The empty line separates the part's header from its value, and the closing line break lets the
// next boundary start on a line of its own.
std::string form_field(std::string_view boundary, std::string_view name, std::string_view value) {
    return std::string("--")
        .append(boundary)
        .append("\r\nContent-Disposition: form-data; name=\"")
        .append(name)
        .append("\"\r\n\r\n")
        .append(value)
        .append("\r\n");
}

// The first "image" element of any "model_output" step, in order.
const nlohmann::json* first_output_image(const nlohmann::json& steps) {
    for (const nlohmann::json& step : steps) {
        // The null default covers a missing type, and keeping the value as JSON means a type that
        // is not a string simply compares unequal instead of throwing.
        if (!step.is_object() || step.value("type", nlohmann::json()) != "model_output")
            continue;
        const auto content = step.find("content");
        if (content == step.end() || !content->is_array())
            continue;
        for (const nlohmann::json& element : *content)
            if (element.is_object() && element.value("type", nlohmann::json()) == "image")
                return &element;
    }
    // A found element is returned as a pointer into the parsed answer, so it is valid only while
    // that answer lives.
    return nullptr;
}

// Falls back when the value is missing or not a string; the contains test comes first because at()
// throws on an absent path.
std::string string_or(const nlohmann::json& value, const nlohmann::json::json_pointer& pointer,
                      std::string fallback) {
    return value.contains(pointer) && value.at(pointer).is_string() ? value.at(pointer).get<std::string>() : fallback;
}

std::optional<ProviderImage> google_image_output(const nlohmann::json& answer) {
    // On an answer that is not an object, find gives end(), so an array or a bare number ends here
    // as no image.
    const auto steps = answer.find("steps");
    if (steps == answer.end() || !steps->is_array())
        return std::nullopt;
    using Pointer = nlohmann::json::json_pointer;
    // Only the first image element is considered. If it has no string under "data", the lookup
    // moves on to output_image rather than to later elements. A missing type is taken as JPEG, the
    // format the request asks for.
    if (const nlohmann::json* image = first_output_image(*steps); image && image->contains("data") && image->at("data").is_string())
        return ProviderImage{image->at("data").get<std::string>(), string_or(*image, Pointer("/mime_type"), "image/jpeg")};
    if (!answer.contains(Pointer("/output_image/data")) || !answer.at(Pointer("/output_image/data")).is_string())
        return std::nullopt;
    return ProviderImage{answer.at(Pointer("/output_image/data")).get<std::string>(),
                         string_or(answer, Pointer("/output_image/mime_type"), "image/jpeg")};
}

}  // namespace

// Translates pixel sizes into Google's terms: "1536x1024" at high quality on
// gemini-3.1-flash-image becomes "3:2" and "2K".
Result<std::pair<std::string, std::string>> google_image_shape(std::string_view size, std::string_view quality,
                                                               std::string_view model_id) {
    std::string ratio;
    if (size == "1024x1024")
        ratio = "1:1";
    else if (size == "1536x1024")
        ratio = "3:2";
    else if (size == "1024x1536")
        ratio = "2:3";
    else
        return fail("Choose a supported image shape");
    // The other Google model keeps 1K whatever the quality, which fits its single price for low
    // and medium.
    std::string image_size = "1K";
    if (model_id == "gemini-3.1-flash-image")
        image_size = quality == "low" ? "0.5K" : quality == "high" ? "2K" : "1K";
    return std::pair{ratio, image_size};
}

// Fills the method, time limit and answer bound once, then takes one of three forms: Google JSON,
// OpenAI JSON without a reference, or an OpenAI multipart form with one. Nothing is sent here, so
// a refusal costs nothing.
Result<PreparedImageRequest> prepare_image_request(const ImageProviderRequest& request) {
    PreparedImageRequest prepared{request.provider_id, {}};
    platform::http::HttpRequest& http = prepared.http;
    http.method = platform::http::HttpMethod::Post;
    http.timeout = k_time_limit;
    http.max_body_bytes = k_answer_limit;
    const std::string base = without_trailing_slashes(request.base_address);
    if (request.provider_id == "google") {
        const auto [ratio, image_size] = TRY(google_image_shape(request.size, request.quality, request.model_id));
        // The explicit array() keeps this a list holding one object; plain nested braces could be
        // read as an object instead. The reference is then appended after the prompt.
        nlohmann::json input = nlohmann::json::array({{{"type", "text"}, {"text", request.prompt}}});
        if (request.reference)
            input.push_back({{"type", "image"},
                             {"mime_type", request.reference->mime_type},
                             {"data", support::encode_base64(request.reference->bytes)}});
        http.url = base + "/interactions";
        http.headers = {{"x-goog-api-key", request.api_key}, {"Content-Type", "application/json"}};
        http.body = nlohmann::json{{"model", request.model_id},
                                   {"input", std::move(input)},
                                   {"response_format",
                                    {{"type", "image"},
                                     {"mime_type", "image/jpeg"},
                                     {"aspect_ratio", ratio},
                                     {"image_size", image_size}}}}
                        .dump();
        return prepared;
    }
    // Shared by both OpenAI forms; each adds its own content type, since the multipart one must
    // carry the boundary.
    http.headers = {{"Authorization", "Bearer " + request.api_key}};
    if (!request.reference) {
        http.url = base + "/images/generations";
        http.headers.emplace_back("Content-Type", "application/json");
        // One image is requested because the reader looks only at the first entry of "data", and
        // PNG because it labels that entry "image/png" without looking.
        http.body = nlohmann::json{{"model", request.model_id}, {"prompt", request.prompt}, {"n", 1},
                                   {"size", request.size},      {"quality", request.quality},
                                   {"output_format", "png"}}
                        .dump();
        return prepared;
    }
    // Needed for this form alone: the type is written raw into a part header here, while the
    // Google branch places it in JSON, which escapes it.
    if (!usable_content_type(request.reference->mime_type))
        return fail("The selected product image type is unsupported");
    // A boundary that cannot occur in the parts: derived from their own digest.
    const std::string boundary = "tovik-" + support::sha1_hex(request.prompt + request.reference->version_id);
    http.url = base + "/images/edits";
    http.headers.emplace_back("Content-Type", "multipart/form-data; boundary=" + boundary);
    std::string body;
    // Numbers travel as text in a form, so the count is "1" here but a JSON number in the
    // generation request.
    body += form_field(boundary, "model", request.model_id);
    body += form_field(boundary, "prompt", request.prompt);
    body += form_field(boundary, "n", "1");
    body += form_field(boundary, "size", request.size);
    body += form_field(boundary, "quality", request.quality);
    body += form_field(boundary, "output_format", "png");
    // Written out by hand because form_field has no place for a file name or content type. The
    // brackets in the name mark a list of images, here with one entry.
    body += "--" + boundary +
            "\r\nContent-Disposition: form-data; name=\"image[]\"; filename=\"marketing-reference\"\r\n"
            "Content-Type: " +
            request.reference->mime_type + "\r\n\r\n";
    // The picture goes in as raw bytes, not base64; std::string keeps zero bytes intact.
    body += request.reference->bytes;
    // The first line break ends the picture, and the two dashes after the boundary close the whole
    // form.
    body += "\r\n--" + boundary + "--\r\n";
    http.body = std::move(body);
    return prepared;
}

// Succeeds for any HTTP status, including errors, because judging the status is left to the
// caller. A failure means no usable exchange took place, and the caller then marks the reservation
// "failed".
Result<ImageExchange> send_image_request(const PreparedImageRequest& request) {
    platform::http::HttpOutcome outcome = platform::http::send_http_request(request.http);
    // A passed deadline and a client timeout arrive as different outcomes but give the same
    // sentence.
    if (std::holds_alternative<platform::http::HttpDeadlinePassed>(outcome))
        return fail("Image generation timed out. Nothing was saved; try again.");
    if (const auto* error = std::get_if<platform::http::HttpTransportError>(&outcome)) {
        if (error->timed_out)
            return fail("Image generation timed out. Nothing was saved; try again.");
        // An answer too long to keep came back: the provider took the request; its body
        // counts as unreadable, as a broken body does.
        if (error->body_too_large)
            return ImageExchange{200, std::nullopt, {}};
        return fail(std::string("Could not reach ")
                        .append(provider_label(request.provider_id))
                        .append(" for image generation: ")
                        .append(error->message));
    }
    // The two other outcomes have returned by now; std::get would throw if the outcome held
    // anything but a response.
    auto& response = std::get<platform::http::HttpResponse>(outcome);
    std::optional<std::string> request_id;
    // The id is optional extra information for the record: one with unexpected characters is
    // dropped and the image is still used.
    if (const std::string* header = response.header("x-request-id"); header && support::is_visible_ascii_or_tab(*header))
        request_id = *header;
    return ImageExchange{response.status, std::move(request_id), std::move(response.body)};
}

// Expects the body of a 2xx answer and separates two failures: text that is not JSON, and JSON
// without an image where the provider puts it.
Result<ProviderImage> read_provider_image(std::string_view provider_id, std::string_view body) {
    auto answer = tovik::json::parse(body);
    if (!answer)
        return fail(std::string(provider_label(provider_id)) +
                    " returned an unreadable image response. Nothing was saved.");
    if (provider_id == "google") {
        auto image = google_image_output(*answer);
        if (!image)
            return fail("Google returned no image data. Nothing was saved.");
        return std::move(*image);
    }
    // Points at the first entry of the "data" array. An empty array, a missing field and a value
    // that is not a string all give the same refusal.
    const nlohmann::json::json_pointer pointer("/data/0/b64_json");
    if (!answer->contains(pointer) || !answer->at(pointer).is_string())
        return fail("OpenAI returned no image data. Nothing was saved.");
    return ProviderImage{answer->at(pointer).get<std::string>(), "image/png"};
}

}  // namespace tovik::creative
