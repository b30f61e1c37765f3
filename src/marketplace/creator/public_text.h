#pragma once
// The one check of free text that a creator sends to the public marketplace.

#include <cstddef>
#include <string>
#include <string_view>

#include "support/result.h"

namespace tovik::marketplace::creator {

// `text` trimmed of Unicode white space and U+FEFF at both ends, or a refusal naming
// `label` unchanged: "<label> must contain 1 to <limit> characters." for a text that is
// empty, longer than `limit` UTF-16 units or holds a control character other than tab
// and line breaks; "Remove private references or credentials from <label> before
// sharing it." for a local file reference or a credential. Pure.
Result<std::string> check_public_text(std::string_view text, std::string_view label, std::size_t limit);

}  // namespace tovik::marketplace::creator
