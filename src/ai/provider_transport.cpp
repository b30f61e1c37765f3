/*
 * Builds and sends one POST and passes on its outcome as a response, a transport error or a passed
 * deadline. The status is not judged here: a 429 that arrives as a response is returned as one,
 * for the caller to classify. There is no retry.
 */
#include "ai/provider_transport.h"

#include "ai/provider_adapter.h"
#include "json/writer.h"
#include "support/text.h"

namespace tovik::ai {

ProviderHttpResult send_provider_request(const std::string& url, const ProviderEndpoint& endpoint,
                                         const nlohmann::json& body, std::uint64_t timeout_ms) {
    platform::http::HttpRequest request;
    request.method = platform::http::HttpMethod::Post;
    request.url = url;
    request.headers.emplace_back("Authorization", "Bearer " + endpoint.api_key);
    if (endpoint.anthropic)
        request.headers.emplace_back("anthropic-version", std::string(k_anthropic_version));
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = tovik::json::to_text(body);
    request.timeout = std::chrono::milliseconds(timeout_ms);
    auto outcome = platform::http::send_http_request(request);
    // The body is repaired to valid UTF-8 here, so callers can parse or store it as text.
    if (auto* response = std::get_if<platform::http::HttpResponse>(&outcome))
        return ProviderHttpResponse{response->status, support::to_valid_utf8(response->body)};
    if (auto* error = std::get_if<platform::http::HttpTransportError>(&outcome))
        return *error;
    return platform::http::HttpDeadlinePassed{};
}

}  // namespace tovik::ai
