#pragma once
// The POST of one provider request: bearer credential, JSON body, Anthropic's version
// header when asked, the body decoded as UTF-8 (invalid bytes as U+FFFD).

#include <cstdint>
#include <string>
#include <variant>

#include <nlohmann/json_fwd.hpp>

#include "platform/http/http_exchange.h"

namespace tovik::ai {

struct ProviderEndpoint;

struct ProviderHttpResponse {
    std::uint16_t status = 0;
    std::string body;
};

using ProviderHttpResult =
    std::variant<ProviderHttpResponse, platform::http::HttpTransportError, platform::http::HttpDeadlinePassed>;

inline constexpr std::string_view k_anthropic_version = "2026-10-21";

// Sends `body` (compact, keys in ascending byte order) to `url`. Blocks for at most
// `timeout_ms` after connecting began; the connect phase is bounded by 10 seconds.
ProviderHttpResult send_provider_request(const std::string& url, const ProviderEndpoint& endpoint,
                                         const nlohmann::json& body, std::uint64_t timeout_ms);

}  // namespace tovik::ai
