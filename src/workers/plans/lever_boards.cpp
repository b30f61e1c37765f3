/*
 * Lets an address through only when its scheme, host, credentials, port and path each pass, and
 * gives back the parsed form without the fragment.
 */
#include "workers/plans/lever_boards.h"

#include <algorithm>

#include "support/url.h"

namespace tovik::workers {

namespace {

// The emptiness test is needed because all_of is true for an empty range, which would accept the
// bare path "/".
bool is_board_segment(std::string_view segment) {
    return !segment.empty() && std::all_of(segment.begin(), segment.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

}  // namespace

std::optional<std::string> normalize_lever_board_url(std::string_view text) {
    auto url = support::Url::parse(text);
    if (!url || url->scheme() != "https")
        return std::nullopt;
    std::string host = url->hostname();
    if (host != "jobs.lever.co" && host != "jobs.eu.lever.co")
        return std::nullopt;
    if (url->has_credentials() || url->port_number())
        return std::nullopt;
    std::string path = url->pathname();
    std::string_view segment = path;
    if (!segment.starts_with('/'))
        return std::nullopt;
    segment.remove_prefix(1);
    // Drops one slash only: "/acme/" leaves "acme", while "/acme//" leaves "acme/" and "/acme/12"
    // leaves "acme/12", both refused for the slash.
    if (segment.ends_with('/'))
        segment.remove_suffix(1);
    if (!is_board_segment(segment))
        return std::nullopt;
    std::string address = url->href();
    if (auto hash = address.find('#'); hash != std::string::npos && url->fragment())
        address.erase(hash);
    return address;
}

}  // namespace tovik::workers
