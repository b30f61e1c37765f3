/*
 * Turns a post's permalink into one stable key by checking scheme, host and path in turn and
 * giving up at the first mismatch. The host and the community are left out of the key, so the same
 * post reached through different hosts compares equal.
 */
#include "items/listings/reddit_thread_address.h"

#include "items/listings/listing_key.h"
#include "support/text.h"
#include "support/url.h"

namespace tovik::items {
namespace {

bool only_post_characters(std::string_view text, bool allow_underscore) {
    if (text.empty())
        return false;
    for (char c : text)
        if (!support::is_ascii_alphanumeric(c) && !(allow_underscore && c == '_'))
            return false;
    return true;
}


}  // namespace

std::optional<std::string> parse_reddit_thread_address(std::string_view address) {
    auto url = support::Url::parse(address);
    if (!url || url->scheme() != "https")
        return std::nullopt;
    std::string host = url->hostname();
    if (host != "reddit.com" && host != "www.reddit.com" && host != "old.reddit.com")
        return std::nullopt;
    std::string path = url->pathname();
    if (path.empty() || path.front() != '/')
        return std::nullopt;
    auto segments = url_path_segments(path);
    if (segments.size() < 4 || segments[0] != "r" || !only_post_characters(segments[1], true) ||
        segments[2] != "comments" || !only_post_characters(segments[3], false))
        return std::nullopt;
    // The lower case makes spellings of one post meet: /r/cats/comments/1AbC/a_title on any
    // accepted host gives "reddit-post:1abc".
    return "reddit-post:" + support::ascii_lowercase(segments[3]);
}

}  // namespace tovik::items
