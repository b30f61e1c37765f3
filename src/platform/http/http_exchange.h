#pragma once
// One blocking HTTP exchange over libcurl, for the calls Tovik makes to remote services
// (AI providers, public web pages): TLS verification on, only http and https, no
// redirects, a connect time-out, one deadline for the whole exchange and a bound on the
// body it keeps.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tovik::platform::http {

enum class HttpMethod { Get, Post, Patch };

struct HttpRequest {
    HttpMethod method = HttpMethod::Post;
    std::string url;
    // Sent as "name: value"; an empty value leaves out a header libcurl would add (Accept).
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;                                           // sent for Post and Patch
    std::chrono::milliseconds connect_timeout{10'000};
    std::chrono::milliseconds timeout{60'000};  // the whole exchange, connecting included
    std::size_t max_body_bytes = 8 * 1024 * 1024;
    // What a body longer than max_body_bytes gives: a transport error, or the first
    // max_body_bytes bytes with `body_truncated` set (the rest is never read).
    enum class LongBody { fail, truncate } long_body = LongBody::fail;
    // Sent as the User-Agent header when not empty.
    std::string user_agent;
    // The only addresses the exchange may connect to for the URL's host and port: the
    // name is not resolved again, so the connection goes to an address the caller has
    // already checked, and never through a proxy (a proxy would resolve the name again),
    // whatever http_proxy, https_proxy or all_proxy say. Empty: libcurl resolves the name
    // itself and follows the environment's proxy.
    std::vector<std::string> pinned_addresses;
    // A PEM file of the only certificate authorities to trust; empty trusts the system's.
    std::string ca_file;
};

// The answer of the server, any status included (a 3xx is returned, never followed).
struct HttpResponse {
    std::uint16_t status = 0;
    std::string body;  // the bytes as received; not decoded
    bool body_truncated = false;  // LongBody::truncate cut the body at max_body_bytes
    // The header lines of the final answer, names in lower case, values trimmed.
    std::vector<std::pair<std::string, std::string>> headers;

    // The first header named `name` (lower case); none when absent.
    const std::string* header(std::string_view name) const;
};

// The exchange failed: nothing usable came back. `message` is libcurl's sentence (or ours
// for an oversized body) and never holds a header or body of the request.
struct HttpTransportError {
    std::string message;
    bool timed_out = false;  // libcurl's own connect or total time-out fired
    // The answer passed max_body_bytes, or declared a length above it; the rest was not read.
    bool body_too_large = false;
    // The status of an answer whose head had arrived whole before the failure, which then
    // came while its body was read (the connection closed short of its Content-Length,
    // broke or timed out); 0 when no answer had arrived: the server could not be reached
    // or never answered.
    std::uint16_t answer_status = 0;
    // The header lines of that answer, as in HttpResponse; empty when `answer_status` is 0.
    std::vector<std::pair<std::string, std::string>> answer_headers;
};

// The deadline passed before the exchange ended; the connection was dropped.
struct HttpDeadlinePassed {
    std::uint16_t answer_status = 0;  // as in HttpTransportError
    std::vector<std::pair<std::string, std::string>> answer_headers;  // as in HttpTransportError
};

using HttpOutcome = std::variant<HttpResponse, HttpTransportError, HttpDeadlinePassed>;

// Blocks the calling thread until the exchange ends or `request.timeout` has passed.
// May be called from any thread; calls share nothing. Never logs.
HttpOutcome send_http_request(const HttpRequest& request);

}  // namespace tovik::platform::http
