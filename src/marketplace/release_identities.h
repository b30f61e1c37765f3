#pragma once
// The form of the identities a signed release and the trust document carry: key, package,
// release and creator identities, and those of the hosted service.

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

// The identities of the hosted marketplace service (releases, reports, listings): 1 to 80
// characters, each an ASCII letter, a digit or "-". They are put into request paths, so
// the underscore that signed identities allow is refused here as well.
constexpr bool is_hosted_identity(std::string_view text) {
    if (text.empty() || text.size() > 80)
        return false;
    for (char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'))
            return false;
    return true;
}

}  // namespace tovik::marketplace
