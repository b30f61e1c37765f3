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

// Of a tunnel (CONNECT) that the proxy refuses, a browser keeps the status alone and drops
// the header, so each reason has a status line of its own there. A website's own answers
// come through a tunnel that was made, headers and all.
struct TunnelRefusal {
    std::string_view reason;
    int status;
    std::string_view status_line;  // "403 Forbidden"
};
inline constexpr TunnelRefusal k_tunnel_refusals[] = {
    {k_refused_not_public, 403, "403 Forbidden"},
    {k_refused_unknown_host, 502, "502 Bad Gateway"},
    {k_refused_connection, 521, "521 Web Server Is Down"},
    {k_refused_unreachable, 504, "504 Gateway Timeout"},
};

// The reason of a refused tunnel's status; empty for any other status.
constexpr std::string_view tunnel_refusal(int status) {
    for (const TunnelRefusal& refusal : k_tunnel_refusals)
        if (refusal.status == status)
            return refusal.reason;
    return {};
}

}  // namespace tovik::platform::net
