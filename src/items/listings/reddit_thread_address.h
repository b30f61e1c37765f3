#pragma once
// The identity of a discussion-site post read from its permalink.

#include <optional>
#include <string>
#include <string_view>

namespace tovik::items {

// "reddit-post:" and the post identifier in ASCII lower case, for an https address on
// reddit.com, www.reddit.com or old.reddit.com whose path is /r/{community}/comments/{post}
// (community: ASCII letters, digits, "_"; post: ASCII letters and digits), whatever
// follows; nothing for any other text.
std::optional<std::string> parse_reddit_thread_address(std::string_view address);

}  // namespace tovik::items
