#pragma once
// The words of an HTTP status: the standard reason phrase of each registered code, so that a
// status reads the same whatever library received it ("429 Too Many Requests").

#include <string_view>

namespace tovik::support {

// The registered reason phrase of `status` ("Too Many Requests"); empty for a code the
// registry does not name.
std::string_view http_reason_phrase(int status);

}  // namespace tovik::support
