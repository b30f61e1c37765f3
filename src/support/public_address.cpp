/*
 * Sorts addresses by opposite defaults: an IPv4 address is public unless a listed range holds it,
 * an IPv6 address only inside one block.
 */
#include "support/public_address.h"

namespace tovik::support {

namespace {

struct Ipv4Range {
    uint32_t base;
    int prefix;
};

constexpr uint32_t ipv4(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return (a << 24) | (b << 16) | (c << 8) | d;
}

// Bits past the prefix must be zero in each base, or the masked comparison could not match.
constexpr Ipv4Range k_refused_ipv4[] = {
    {ipv4(0, 0, 0, 0), 8},       {ipv4(10, 0, 0, 0), 8},     {ipv4(127, 0, 0, 0), 8},
    {ipv4(224, 0, 0, 0), 3},     {ipv4(100, 64, 0, 0), 10},  {ipv4(169, 254, 0, 0), 16},
    {ipv4(172, 16, 0, 0), 12},   {ipv4(192, 0, 0, 0), 24},   {ipv4(192, 0, 2, 0), 24},
    {ipv4(192, 88, 99, 0), 24},  {ipv4(192, 168, 0, 0), 16}, {ipv4(198, 18, 0, 0), 15},
    {ipv4(198, 51, 100, 0), 24}, {ipv4(203, 0, 113, 0), 24},
};

}  // namespace

bool is_public_ipv4(uint32_t address) {
    for (const Ipv4Range& range : k_refused_ipv4) {
        uint32_t mask = range.prefix == 0 ? 0 : ~uint32_t{0} << (32 - range.prefix);
        if ((address & mask) == range.base)
            return false;
    }
    return true;
}

bool is_public_ipv6(const Ipv6Address& address) {
    if ((address[0] & 0xE000) != 0x2000)
        return false;
    return !(address[0] == 0x2001 && address[1] == 0x0db8);
}

}  // namespace tovik::support
