/*
 * Fetches a web page while holding each hop to public destinations. An address is first checked as
 * text, then its host is resolved or read as a literal, the resulting addresses are checked, and
 * the request is pinned to them. A redirect sends its target through the same steps again.
 * Resolver and address rule come from a small process-wide setting that tests can replace; it is
 * read under a lock, once per fetch.
 */
#include "marketing/fetch/public_web_source.h"

#include <mutex>
#include <utility>

#include "platform/net/name_resolution.h"
#include "support/public_address.h"
#include <algorithm>
#include <variant>
#include "support/text.h"
#include "support/url_host.h"

namespace tovik::marketing::fetch {

namespace {

std::mutex k_network_mutex;
std::optional<FetchNetwork> k_test_network;  // guarded by k_network_mutex

// Returns a copy, so the lock is not held while names resolve, and a fetch keeps the same pair for
// all its hops even if another is installed meanwhile.
FetchNetwork current_network() {
    std::lock_guard lock(k_network_mutex);
    if (k_test_network)
        return *k_test_network;
    return FetchNetwork{platform::net::resolve_host_addresses, is_public_ip_address};
}

// IPv6 hosts stand in brackets in a URL: "[::1]" becomes "::1", which the address parser can read.
// The length test also keeps front() and back() off an empty string.
std::string_view without_brackets(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        return host.substr(1, host.size() - 2);
    return host;
}

// The suffixes include their dot, so "printer.local" is local while "notlocal" is not; the bare
// names are compared separately.
bool is_local_name(std::string_view host) {
    std::string lowered = support::ascii_lowercase(host);
    if (lowered.ends_with('.'))
        lowered.pop_back();  // "localhost." names the same host
    return lowered == "localhost" || lowered.ends_with(".local") || lowered == "local" ||
           lowered.ends_with(".internal") || lowered == "internal";
}

// Only tab and the visible ASCII range may appear in a Location value.
bool is_visible_ascii(std::string_view value) {
    for (unsigned char c : value)
        if (c != '\t' && (c < 32 || c > 126))
            return false;
    return true;
}

// The final answer's status and headers when its head came whole before the exchange
// failed; none for a redirect, since the fetch follows no hop whose answer broke off.
std::optional<platform::http::HttpResponse> answered_head(platform::http::HttpOutcome& outcome) {
    std::uint16_t status = 0;
    std::vector<std::pair<std::string, std::string>>* headers = nullptr;
    if (auto* failure = std::get_if<platform::http::HttpTransportError>(&outcome)) {
        status = failure->answer_status;
        headers = &failure->answer_headers;
    } else if (auto* late = std::get_if<platform::http::HttpDeadlinePassed>(&outcome)) {
        status = late->answer_status;
        headers = &late->answer_headers;
    }
    // Also guards the dereference below: `headers` is null only when neither error type matched,
    // and `status` is then still 0.
    if (status == 0 || (status >= 300 && status <= 399))
        return std::nullopt;
    platform::http::HttpResponse head;
    head.status = status;
    head.headers = std::move(*headers);
    return head;
}

}  // namespace

// A colon marks the text as IPv6, with or without brackets; the rest must read as IPv4. Text that
// does not parse counts as not public, so "example" gives false.
bool is_public_ip_address(std::string_view address) {
    std::string_view bare = without_brackets(address);
    if (bare.find(':') != std::string_view::npos) {
        auto parsed = support::parse_ipv6_address(bare);
        return parsed && support::is_public_ipv6(*parsed);
    }
    auto parsed = support::parse_ipv4_address(bare);
    return parsed && support::is_public_ipv4(*parsed);
}

// Judges the address without any network access. A literal IP gets its verdict here, while a name
// is only compared with the local names; what it resolves to is checked in
// fetch_public_website_source.
Result<support::Url> check_public_web_source(std::string_view address) {
    auto url = support::Url::parse(address);
    if (!url)
        return fail("Enter a complete http or https website address");
    if (url->scheme() != "http" && url->scheme() != "https")
        return fail("Only public http and https sources are supported");
    const auto& host = url->parsed_host();
    if (!host || url->hostname().empty())
        return fail("The source needs a public hostname");
    bool refused = false;
    switch (host->kind()) {
        case support::HostKind::ipv4: refused = !support::is_public_ipv4(host->ipv4_address()); break;
        case support::HostKind::ipv6: refused = !support::is_public_ipv6(host->ipv6_address()); break;
        default: refused = is_local_name(url->hostname()); break;
    }
    if (refused)
        return fail(std::string(k_local_source_message));
    return std::move(*url);
}

Result<PublicPage> fetch_public_website_source(const PublicFetchRequest& request) {
    FetchNetwork network = current_network();
    support::Url current = TRY(check_public_web_source(request.address));
    int redirects = 0;
    while (true) {
        const auto& host = current.parsed_host();
        if (!host || current.hostname().empty())
            return fail("The source needs a public hostname");
        std::vector<std::string> addresses;
        // A literal needs no resolver, but still has to pass the network's own rule, like a
        // resolved address.
        if (host->kind() == support::HostKind::ipv4 || host->kind() == support::HostKind::ipv6) {
            std::string literal(without_brackets(current.hostname()));
            if (!network.may_connect(literal))
                return fail(std::string(k_local_source_message));
            addresses.push_back(std::move(literal));
        } else {
            // The resolver needs a number, so a URL without a port gets the default of its scheme.
            auto port = current.port_number() ? current.port_number() : support::default_port(current.scheme());
            if (!port)
                return fail("The source needs a valid port");
            auto resolved = network.resolve(current.hostname(), *port);
            if (!resolved)
                return fail("Tovik could not resolve that public website");
            if (resolved->empty())
                return fail(std::string(k_local_source_message));
            // One refused address refuses the whole name, since the connection may use whichever
            // address of the list it is given.
            for (const std::string& address : *resolved)
                if (!network.may_connect(address))
                    return fail(std::string(k_local_source_message));
            addresses = std::move(*resolved);
        }

        platform::http::HttpRequest http;
        http.method = platform::http::HttpMethod::Get;
        http.url = current.href();
        http.timeout = request.timeout;
        // Connecting gets at most ten seconds of the request's time: a 20-second time-out leaves
        // 10 for it, a 5-second one all 5. Both limits start afresh with each hop.
        http.connect_timeout = std::min(request.timeout, std::chrono::milliseconds(10'000));
        http.max_body_bytes = request.max_body_bytes;
        http.long_body = platform::http::HttpRequest::LongBody::truncate;
        http.user_agent = request.user_agent;
        // The connection goes to the addresses checked above and nowhere else: a name
        // that answers differently the second time cannot reach a private address.
        http.pinned_addresses = std::move(addresses);
        auto outcome = platform::http::send_http_request(http);
        auto* response = std::get_if<platform::http::HttpResponse>(&outcome);
        if (!response) {
            // Callers that asked for it get the status and headers of an answer that broke off;
            // `true` marks the body as cut short. Without a usable head this ends in the same
            // message as other failures.
            if (request.cut_body == PublicFetchRequest::CutBody::answer_head) {
                if (auto head = answered_head(outcome))
                    return PublicPage{std::move(current), std::move(*head), true};
            }
            return fail("Tovik could not read that public website. Check the address and try again.");
        }
        if (response->status < 300 || response->status > 399)
            return PublicPage{std::move(current), std::move(*response)};
        // The limit counts redirects followed, not requests: with 3, up to four requests are sent,
        // and a redirect in the fourth answer fails.
        if (redirects >= request.redirect_limit)
            return fail("That website redirected too many times");
        const std::string* location = response->header("location");
        // Any status from 300 to 399 needs a Location, so a 304 without one ends here as well.
        if (!location || !is_visible_ascii(*location))
            return fail("That website returned an invalid redirect");
        // Parsed against the current URL, so a relative value such as "/news" keeps its scheme and
        // host.
        auto next = support::Url::parse(*location, &current);
        if (!next)
            return fail("That website returned an invalid redirect");
        // The new target passes the text check before the loop resolves it, so a redirect to
        // another scheme or a local name is refused without a lookup.
        current = TRY(check_public_web_source(next->href()));
        ++redirects;
    }
}

// Replaces the resolver and the rule at connection time, but not check_public_web_source, which
// still refuses a private literal or a local name. Fetches already running keep the network they
// copied.
void install_fetch_network_for_tests(std::optional<FetchNetwork> network) {
    std::lock_guard lock(k_network_mutex);
    k_test_network = std::move(network);
}

}  // namespace tovik::marketing::fetch
