#pragma once
// How the destination proxy marks the answers it gives in place of a website: a header
// whose value says why the website was not reached. The web views that go through the
// proxy read it to tell a website's own error page from a road that never reached one.

#include <string_view>

namespace tovik::platform::net {

inline constexpr std::string_view k_proxy_refusal_header = "X-Tovik-Proxy-Refusal";

// The destination is not public while the profile may reach public websites only.
inline constexpr std::string_view k_refused_not_public = "not-public";
// Nothing at the destination accepted the connection.
inline constexpr std::string_view k_refused_connection = "connection-refused";
// The destination's name does not resolve.
inline constexpr std::string_view k_refused_unknown_host = "unknown-host";
// The destination could not be reached for another reason (no route, timed out).
inline constexpr std::string_view k_refused_unreachable = "unreachable";

}  // namespace tovik::platform::net
