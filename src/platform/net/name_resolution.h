#pragma once
// The system's name resolver, for callers that check every address behind a name before
// they connect to one of them.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace tovik::platform::net {

// Every distinct address that getaddrinfo gives for `host` and `port` (TCP), in the
// resolver's order, as text ("93.184.216.34", "2606:2800:220:1::1"). Fails with the
// resolver's own sentence (gai_strerror). Blocks for as long as the resolver takes; any
// thread.
Result<std::vector<std::string>> resolve_host_addresses(std::string_view host, std::uint16_t port);

}  // namespace tovik::platform::net
