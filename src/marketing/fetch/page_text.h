#pragma once
// The plain text of a fetched web page and the attributes of its tags, read without an
// HTML parser: marketing sources keep words, not markup, and the image listing needs a
// few attributes of img and meta tags.

#include <optional>
#include <string>
#include <string_view>

namespace tovik::marketing::fetch {

// The page's text: tags dropped (each leaves one space), the contents of script, style,
// noscript, svg and template elements skipped, six common entities decoded, white space
// collapsed and at most the first 20,000 words kept. Never fails.
std::string extract_page_text(std::string_view html);

// The value of the attribute `name` (lower case) in the text of one tag, quoted or not,
// trimmed, its case kept; none when the name is absent or a quote is never closed. The
// first "<name>=" whose whole name matches counts, so "src" never matches inside
// "data-src".
std::optional<std::string> read_tag_attribute(std::string_view tag, std::string_view name);

}  // namespace tovik::marketing::fetch
