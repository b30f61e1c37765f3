#include "creative/video/video_exchanges.h"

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
    if (reference) {
        body["input"] = nlohmann::json::array(
            {{{"type", "image"}, {"mime_type", reference->mime_type}, {"data", support::encode_base64(reference->bytes)}},
             {{"type", "text"}, {"text", prompt}}});
        body["generation_config"] = {{"video_config", {{"task", "image_to_video"}}}};
    } else {
        body["input"] = prompt;
    }
    return body.dump();
}

bool is_valid_interaction_id(std::string_view id) {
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
    platform::http::HttpOutcome outcome = platform::http::send_http_request(request);
    const auto* response = std::get_if<platform::http::HttpResponse>(&outcome);
    if (!response)
        return {};
    if (response->status >= 200 && response->status <= 299) {
        auto text = read_video_response_body(*response, k_accepted_answer_limit);
        if (!text)
            return {};
        auto answer = json::parse(*text);
        if (!answer || !answer->is_object() || !answer->contains("id") || !answer->at("id").is_string() ||
            !is_valid_interaction_id(answer->at("id").get_ref<const std::string&>()))
            return {};
        return {SubmissionOutcome::accepted, answer->at("id").get<std::string>(), {}};
    }
    if (response->status >= 400 && response->status <= 499 && response->status != 408) {
        const std::string text = read_video_response_body(*response, k_video_error_answer_limit).value_or("");
        return {SubmissionOutcome::refused, {},
                std::string(ai::provider_failure_message(
                    ai::parse_provider_error_body(response->status, support::to_valid_utf8(text))))};
    }
    return {};
}

Result<std::string> read_video_response_body(const platform::http::HttpResponse& response, std::size_t limit) {
    if (const std::string* length = response.header("content-length")) {
        std::uint64_t declared = 0;
        bool digits = !length->empty();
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
        if (const auto* error = std::get_if<platform::http::HttpTransportError>(&outcome); error && error->body_too_large)
            return fail(std::string(k_too_large));
        const auto* response = std::get_if<platform::http::HttpResponse>(&outcome);
        if (!response)
            return fail("The video download was interrupted. Check progress again.");
        if (response->status >= 200 && response->status <= 299)
            return read_video_response_body(*response, k_video_byte_limit);
        if (response->status < 300 || response->status > 399)
            return fail("The video download returned HTTP " + std::to_string(response->status) + ".");
        if (request_number == 4)
            return fail("The video download exceeded its redirect limit.");
        const std::string* location = response->header("location");
        if (!location || !support::is_visible_ascii_or_tab(*location))
            return fail("The video download location is missing.");
        auto next = support::Url::parse(*location, &current);
        if (!next)
            return fail("The video download location is missing.");
        const std::string host = next->hostname();
        if (!plain_https(*next) ||
            !(ends_with_subdomain_of(host, hosts.api_domain) || ends_with_subdomain_of(host, hosts.user_content_domain)))
            return fail("The video download left Google's file service.");
        current = std::move(*next);
    }
    return fail("The video download exceeded its redirect limit.");
}

}  // namespace tovik::creative
