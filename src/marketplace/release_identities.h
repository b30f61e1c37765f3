#pragma once
// The form of the identities a signed release and the trust document carry: key, package,
// release and creator identities.

#include <string_view>

namespace tovik::marketplace {

// 1 to 80 characters, each an ASCII letter, a digit, "-" or "_".
constexpr bool is_release_identity(std::string_view text) {
    if (text.empty() || text.size() > 80)
        return false;
    for (char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return false;
    return true;
}

}  // namespace tovik::marketplace
