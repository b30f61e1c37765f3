#pragma once
// The stable identity of a listing on the classified-listing site, read from its link, by
// which saved results and the buyer watch recognise the same listing.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovik::items {

// "craigslist:{id}" for an https link on the site's main host whose path is
// /view/d/{name}/{id} (id: 8 to 80 ASCII letters, digits, "-" and "_");
// "craigslist-post:{digits}" for an https link on a regional host whose path ends in
// /{3 characters}/d/{name}/{8 to 12 digits}.html; nothing for anything else (another
// scheme, a written port, user name or password, no host, an opaque path). Pure.
std::optional<std::string> listing_key_from_url(std::string_view link);

// The segments of a special URL's path (which starts with "/"): "/a/b/" gives a, b and
// the empty text.
std::vector<std::string_view> url_path_segments(std::string_view path);

}  // namespace tovik::items
