#pragma once
// Whether an IP address is a public destination: outside the private, loopback,
// link-local, shared, multicast, reserved and documentation ranges. Used both where a
// declared website is read and where a connection to it is made.

#include <cstdint>

#include "support/url_host.h"

namespace tovik::support {

// `address` in host byte order ("10.0.0.1" is 0x0a000001).
bool is_public_ipv4(uint32_t address);
// Global unicast (2000::/3) outside the documentation range 2001:db8::/32.
bool is_public_ipv6(const Ipv6Address& address);

}  // namespace tovik::support
