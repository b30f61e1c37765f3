/*
 * Talks HTTP to Google for video generation: it builds the JSON of a request, submits it once, and
 * downloads a finished file through checked redirects. Both exchanges pass their outcome through
 * video_answer, which keeps the status of an answer whose body broke off, and then read the body
 * through read_video_response_body, which applies the byte limit. A submission turns doubt into
 * cannot_be_told, while a download reports a failure sentence. Nothing is kept between calls.
 */
#include "creative/video/video_exchanges.h"

#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/provider_errors.h"
#include "creative/records/media_files.h"
#include "json/parse.h"
#include "support/base64.h"
#include "support/text.h"
#include "support/url.h"

namespace tovik::creative {

namespace {

constexpr std::size_t k_accepted_answer_limit = 1'048'576;
constexpr std::string_view k_too_large = "The video response exceeds Tovik\u2019s size limit.";

std::string without_trailing_slashes(std::string_view address) {
    while (address.ends_with('/'))
        address.remove_suffix(1);
    return std::string(address);
}

bool ends_with_subdomain_of(std::string_view host, std::string_view domain) {
    // The dot must stand right before the domain. With "googleapis.com" (14 characters),
    // "a.googleapis.com" has it at index 1 and passes; "notgoogleapis.com" has a letter in that
    // place and fails, and the bare domain fails for being too short.
    return host.size() > domain.size() + 1 && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

// No user information and no written port; the standard's parser drops a written 443.
bool plain_https(const support::Url& url) {
    return url.scheme() == "https" && !url.has_credentials() && !url.port_number();
}

}  // namespace

std::string build_video_interaction_request(std::string_view prompt, const VideoReference* reference,
                                            std::string_view aspect_ratio, std::string_view resolution,
                                            int duration_seconds) {
    nlohmann::json body = {
        {"model", "gemini-omni-1.2-flash"},
        {"background", true},
        {"store", true},
        {"response_format",
         {{"type", "video"},
          {"delivery", "uri"},
          {"aspect_ratio", aspect_ratio},
          {"resolution", resolution},
          {"duration", std::to_string(duration_seconds) + "s"}}},
    };
    // With a reference the input is a list of image and text, and the task is named; without one
    // the input is the bare prompt string.
    if (reference) {
        body["input"] = nlohmann::json::array(
            {{{"type", "image"}, {"mime_type", reference->mime_type}, {"data", support::encode_base64(reference->bytes)}},
             {{"type", "text"}, {"text", prompt}}});
        body["generation_config"] = {{"video_config", {{"task", "image_to_video"}}}};
    } else {
        body["input"] = prompt;
    }
    // dump throws on a string that is not valid UTF-8, so the prompt must be valid by now; the
    // image is plain ASCII after base64.
    return body.dump();
}

bool is_valid_interaction_id(std::string_view id) {
    // The id later becomes a segment of a request path, where "." and ".." would be resolved away
    // instead of naming a request. The characters allowed below leave out the slash, the question
    // mark and the percent sign, so an id cannot open another segment or a query.
    if (id.empty() || id.size() > 2048 || id == "." || id == "..")
        return false;
    for (char c : id)
        if (!support::is_ascii_alphanumeric(c) && c != '-' && c != '.' && c != '_' && c != '=' && c != '~')
            return false;
    return true;
}

VideoSubmission submit_video_interaction(std::string_view base_address, std::string_view api_key, std::string body) {
    platform::http::HttpRequest request;
    request.url = without_trailing_slashes(base_address) + "/interactions";
    request.headers = {{"x-goog-api-key", std::string(api_key)},
                       {"Api-Revision", "2026-05-20"},
                       {"Content-Type", "application/json"}};
    request.body = std::move(body);
    request.timeout = std::chrono::seconds(45);
    request.max_body_bytes = k_accepted_answer_limit + 1;
    const std::optional<VideoAnswer> answer = video_answer(platform::http::send_http_request(request));
    // An empty VideoSubmission means cannot_be_told: the request may have reached Google, so it is
    // not reported as refused.
    if (!answer)
        return {};
    const std::uint16_t status = answer->response.status;
    if (status >= 200 && status <= 299) {
        auto text = read_video_response_body(*answer, k_accepted_answer_limit);
        if (!text)
            return {};
        // A success status alone is not enough: without a usable id the video could not be asked
        // about later, so the outcome stays cannot_be_told. The type is tested before get_ref,
        // which throws on a value that is no string.
        auto parsed = tovik::json::parse(*text);
        if (!parsed || !parsed->is_object() || !parsed->contains("id") || !parsed->at("id").is_string() ||
            !is_valid_interaction_id(parsed->at("id").get_ref<const std::string&>()))
            return {};
        return {SubmissionOutcome::accepted, parsed->at("id").get<std::string>(), {}};
    }
    // A client error started nothing, even when its body broke off: that body counts as empty.
    if (status >= 400 && status <= 499 && status != 408) {
        const std::string text = read_video_response_body(*answer, k_video_error_answer_limit).value_or("");
        return {SubmissionOutcome::refused, {},
                std::string(ai::provider_failure_message(
                    ai::parse_provider_error_body(status, support::to_valid_utf8(text))))};
    }
    // A redirect, a 408 or a server error does not show whether generation began, so it counts as
    // neither accepted nor refused.
    return {};
}

std::optional<VideoAnswer> video_answer(platform::http::HttpOutcome outcome) {
    if (auto* response = std::get_if<platform::http::HttpResponse>(&outcome))
        return VideoAnswer{std::move(*response), false};
    std::uint16_t status = 0;
    std::vector<std::pair<std::string, std::string>>* headers = nullptr;
    if (auto* failure = std::get_if<platform::http::HttpTransportError>(&outcome)) {
        if (failure->body_too_large)
            return std::nullopt;
        status = failure->answer_status;
        headers = &failure->answer_headers;
    } else if (auto* late = std::get_if<platform::http::HttpDeadlinePassed>(&outcome)) {
        status = late->answer_status;
        headers = &late->answer_headers;
    }
    // Zero means that no head arrived. This return also guards the lines below, since headers is
    // still null when the outcome held none of the kinds handled above.
    if (status == 0)
        return std::nullopt;
    VideoAnswer answer;
    answer.response.status = status;
    answer.response.headers = std::move(*headers);
    answer.body_cut_short = true;
    return answer;
}

Result<std::string> read_video_response_body(const VideoAnswer& answer, std::size_t limit) {
    const platform::http::HttpResponse& response = answer.response;
    if (const std::string* length = response.header("content-length")) {
        std::uint64_t declared = 0;
        bool digits = !length->empty();
        // Reads the length digit by digit: "150" grows as 1, 15, 150. The bound keeps the
        // multiplication by ten and the added digit within 64 bits. A length with another
        // character in it, or too long to hold, is set aside and the received bytes decide.
        for (char c : *length) {
            if (!support::is_ascii_digit(c) || declared > (UINT64_MAX - 9) / 10) {
                digits = false;
                break;
            }
            declared = declared * 10 + static_cast<std::uint64_t>(c - '0');
        }
        if (digits && declared > limit)
            return fail(std::string(k_too_large));
    }
    if (answer.body_cut_short)
        return fail("The video response was interrupted.");
    if (response.body_truncated || response.body.size() > limit)
        return fail(std::string(k_too_large));
    return response.body;
}

Result<std::string> download_google_video(std::string_view address, std::string_view api_key,
                                          const GoogleFileHosts& hosts) {
    auto parsed = support::Url::parse(address);
    if (!parsed)
        return fail("Invalid Google video address.");
    support::Url current = std::move(*parsed);
    if (!plain_https(current) || current.hostname() != hosts.api_host || !current.pathname().starts_with("/v1beta/files/"))
        return fail("Google returned a video outside its file service.");
    // Four requests allow three redirects; the fourth answer may still be the video, but not
    // another redirect.
    for (int request_number = 1; request_number <= 4; ++request_number) {
        platform::http::HttpRequest request;
        request.method = platform::http::HttpMethod::Get;
        request.url = current.href();
        // The key goes to the API host only, never to a host a redirect names.
        if (request_number == 1)
            request.headers = {{"x-goog-api-key", std::string(api_key)}};
        request.timeout = std::chrono::seconds(90);
        request.max_body_bytes = k_video_byte_limit + 1;
        platform::http::HttpOutcome outcome = platform::http::send_http_request(request);
        // Tested before video_answer, which gives nothing both for a body that is too large and
        // for no answer at all.
        if (const auto* error = std::get_if<platform::http::HttpTransportError>(&outcome); error && error->body_too_large)
            return fail(std::string(k_too_large));
        // Only an exchange that brought no answer at all is an interrupted download; a head
        // that came whole is judged by its status, and a video body that broke off after it
        // gets the reader's own sentence.
        const std::optional<VideoAnswer> answer = video_answer(std::move(outcome));
        if (!answer)
            return fail("The video download was interrupted. Check progress again.");
        const std::uint16_t status = answer->response.status;
        if (status >= 200 && status <= 299)
            return read_video_response_body(*answer, k_video_byte_limit);
        if (status < 300 || status > 399)
            return fail("The video download returned HTTP " + std::to_string(status) + ".");
        if (request_number == 4)
            return fail("The video download exceeded its redirect limit.");
        const std::string* location = answer->response.header("location");
        if (!location || !support::is_visible_ascii_or_tab(*location))
            return fail("The video download location is missing.");
        // A relative location such as "/v1beta/x" is resolved against the address just asked, so
        // it keeps that host.
        auto next = support::Url::parse(*location, &current);
        if (!next)
            return fail("The video download location is missing.");
        // Each hop is checked before it becomes the current address. The API host passes here as a
        // subdomain of the API domain, yet gets no key on a later request.
        const std::string host = next->hostname();
        if (!plain_https(*next) ||
            !(ends_with_subdomain_of(host, hosts.api_domain) || ends_with_subdomain_of(host, hosts.user_content_domain)))
            return fail("The video download left Google's file service.");
        current = std::move(*next);
    }
    return fail("The video download exceeded its redirect limit.");
}

}  // namespace tovik::creative
