#pragma once
// The dates of HTTP header fields (Retry-After, Date): the preferred form
// "Sun, 06 Nov 1994 08:49:37 GMT" and the two obsolete forms a recipient must still read,
// "Sunday, 06-Nov-94 08:49:37 GMT" and "Sun Nov  6 08:49:37 1994".

#include <cstdint>
#include <optional>
#include <string_view>

namespace tovik::support {

// The instant `text` names, in milliseconds since 1970-01-01T00:00:00Z; nothing when it is
// none of the three forms or names no day of the calendar. A two-digit year is read as the
// one of 1970 to 2069. Pure; any thread.
std::optional<std::int64_t> parse_http_date(std::string_view text);

}  // namespace tovik::support
