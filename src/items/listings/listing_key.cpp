/*
 * Derives a listing's identity from its link by parsing the address, splitting its path and trying
 * two link shapes in turn. Each shape gets its own key prefix, so an id from one can't collide
 * with digits from the other. A link that fits neither gives no key.
 */
#include "items/listings/listing_key.h"

#include <algorithm>
#include <vector>

#include "support/text.h"
#include "support/url.h"

namespace tovik::items {

namespace {

constexpr std::string_view k_main_host = "www.craigslist.org";
// The leading dot matters: without it, a host such as "mycraigslist.org" would pass the suffix
// test.
constexpr std::string_view k_regional_suffix = ".craigslist.org";

bool is_identifier_char(char c) {
    return support::is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
}


// Exactly four segments are required, so a trailing slash, which adds an empty fifth, gives no
// key. The third segment isn't checked or kept, so changing it leaves the key the same.
std::optional<std::string> main_host_key(std::string_view host, const std::vector<std::string_view>& segments) {
    if (host != k_main_host || segments.size() != 4 || segments[0] != "view" || segments[1] != "d")
        return std::nullopt;
    std::string_view id = segments[3];
    if (id.size() < 8 || id.size() > 80 || !std::ranges::all_of(id, is_identifier_char))
        return std::nullopt;
    return "craigslist:" + std::string(id);
}

// Counts segments from the end, so whatever precedes the three-character one is free. In
// "/sfc/bik/d/red-bike/7712345678.html", "bik" and "d" are found from the back and the key is
// "craigslist-post:7712345678".
std::optional<std::string> regional_post_key(std::string_view host,
                                             const std::vector<std::string_view>& segments) {
    const size_t count = segments.size();
    if (count < 4 || segments[count - 3] != "d" || segments[count - 4].size() != 3 ||
        !host.ends_with(k_regional_suffix))
        return std::nullopt;
    std::string_view last = segments[count - 1];
    if (!last.ends_with(".html"))
        return std::nullopt;
    std::string_view digits = last.substr(0, last.size() - 5);
    if (digits.size() < 8 || digits.size() > 12 || !std::ranges::all_of(digits, support::is_ascii_digit))
        return std::nullopt;
    return "craigslist-post:" + std::string(digits);
}

}  // namespace

std::optional<std::string> listing_key_from_url(std::string_view link) {
    auto url = support::Url::parse(link);
    if (!url || url->scheme() != "https" || url->port_number() || url->has_credentials() ||
        !url->parsed_host() || url->has_opaque_path())
        return std::nullopt;
    std::string host = url->hostname();
    // The segments are views into this string, so it must outlive them; passing the path as a
    // temporary would leave them dangling.
    std::string path = url->pathname();
    std::vector<std::string_view> segments = url_path_segments(path);
    if (auto key = main_host_key(host, segments))
        return key;
    return regional_post_key(host, segments);
}

std::vector<std::string_view> url_path_segments(std::string_view path) {
    std::vector<std::string_view> segments;
    // Needs a non-empty path, since removing a prefix from an empty view is undefined.
    path.remove_prefix(1);  // a special URL's path always starts with "/"
    while (true) {
        size_t slash = path.find('/');
        segments.push_back(path.substr(0, slash));
        if (slash == std::string_view::npos)
            return segments;
        path.remove_prefix(slash + 1);
    }
}

}  // namespace tovik::items
