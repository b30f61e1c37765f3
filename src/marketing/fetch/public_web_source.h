#pragma once
// Reading public web pages for marketing sources and product images: the address rule
// (complete http or https, a public name, no local or private destination) and the fetch
// that follows redirects itself, resolving each hop's name once, refusing it when any
// address behind it is not public, and connecting only to the addresses it checked.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/http_exchange.h"
#include "support/result.h"
#include "support/url.h"

namespace tovik::marketing::fetch {

inline constexpr std::string_view k_local_source_message =
    "Local and private network sources are not supported by website ingestion";

// The parsed address, or the sentence that refuses it.
Result<support::Url> check_public_web_source(std::string_view address);

// True for an IPv4 or IPv6 address in text form that is a public destination; false for
// the private, loopback, link-local, shared, multicast, reserved and documentation ranges
// and for text that is not an address.
bool is_public_ip_address(std::string_view address);

struct PublicFetchRequest {
    std::string address;
    int redirect_limit = 3;
    std::chrono::milliseconds timeout{20'000};
    std::string user_agent = "Tovik/0.1 Marketing Source Reader";
    // The body is cut here and `body_truncated` set; callers that must know whether a
    // page was longer than N bytes ask for N + 1.
    std::size_t max_body_bytes = 5'000'001;
    // What an answer whose head came whole but whose body broke off gives: the fetch's
    // failure, or the page with the head alone (`body_cut_short`), for callers whose
    // verdict the status or the headers can settle before the body.
    enum class CutBody { fail, answer_head } cut_body = CutBody::fail;
};

struct PublicPage {
    support::Url address;  // after the redirects
    platform::http::HttpResponse response;
    // CutBody::answer_head only: the body ended early (the connection closed short of its
    // announced length, broke or timed out); `response` holds the status and the headers,
    // and no body.
    bool body_cut_short = false;
};

// GETs the page, following up to `redirect_limit` redirects one at a time and checking
// every hop (the first included) by scheme, by name and by every resolved address. Any
// status outside 300-399 is answered as it came; checking it is the caller's work.
// Blocks for up to the time-out per request plus the resolver's time; any thread but the
// main one.
Result<PublicPage> fetch_public_website_source(const PublicFetchRequest& request);

// Stands in for the system resolver and the public-address rule at connection time, so
// tests can point a name at a loopback server. Process-wide; none restores the system's.
struct FetchNetwork {
    std::function<Result<std::vector<std::string>>(std::string_view host, std::uint16_t port)> resolve;
    std::function<bool(std::string_view address)> may_connect;
};
void install_fetch_network_for_tests(std::optional<FetchNetwork> network);

}  // namespace tovik::marketing::fetch
