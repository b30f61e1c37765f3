#pragma once
// The host of a web address as the URL Standard defines it (a domain in its ASCII form,
// an IPv4 or IPv6 address, an opaque host, or the empty host) and the parsers that
// produce one from text. Pure functions; any thread may call them.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/result.h"

namespace tovik::support {

// The one sentence every failure to read an address gives, whichever rule it broke.
inline constexpr std::string_view k_invalid_url_message = "This is not a valid web address.";

// The failure that carries `k_invalid_url_message`, for the parsers to return.
Failure invalid_url();

// Eight 16-bit pieces, most significant first.
using Ipv6Address = std::array<uint16_t, 8>;

enum class HostKind { domain, ipv4, ipv6, opaque, empty };

class Host {
public:
    // `ascii` is already the result of domain to ASCII: lower case, no forbidden code point.
    static Host domain(std::string ascii);
    static Host ipv4(uint32_t address);
    static Host ipv6(const Ipv6Address& address);
    // `text` is already percent-encoded with the C0 control set.
    static Host opaque(std::string text);
    static Host empty();

    HostKind kind() const { return m_kind; }
    // The domain or opaque host text; empty for the other kinds.
    const std::string& name() const { return m_name; }
    // Requires: kind() == HostKind::ipv4.
    uint32_t ipv4_address() const { return m_ipv4; }
    // Requires: kind() == HostKind::ipv6.
    const Ipv6Address& ipv6_address() const { return m_ipv6; }

    // The host serializer: dotted decimal, bracketed compressed IPv6, or the text.
    std::string serialize() const;

    bool operator==(const Host&) const = default;

private:
    Host() = default;

    HostKind m_kind = HostKind::empty;
    std::string m_name;
    uint32_t m_ipv4 = 0;
    Ipv6Address m_ipv6{};
};

// Whether the host belongs to a special scheme (http, https, ws, wss, ftp, file), whose
// hosts are domains or addresses, or to any other scheme, whose hosts are opaque.
enum class HostSyntax { special, opaque };

// The host parser. `input` is the raw host text of an address, still percent-encoded,
// as well-formed UTF-8. Failure: `k_invalid_url_message`.
Result<Host> parse_host(std::string_view input, HostSyntax syntax);

// Domain to ASCII without the strict checks: UTS #46 processing (non-transitional,
// with the bidi and joiner rules, no hyphen, STD3 or DNS length rules) followed by the
// forbidden domain code point check. `domain` is well-formed UTF-8. ICU refuses to
// Punycode-convert a label of more than 1000 code points (the conversion is quadratic),
// so such a label fails here although the standard sets no length limit.
Result<std::string> domain_to_ascii(std::string_view domain);

// A domain in its ASCII form as a person reads it: each "xn--" label in its Unicode form
// (UTS #46 ToUnicode, with the options of `domain_to_ascii`). A domain that does not
// convert cleanly, or one with a label that mixes look-alike scripts ("аpple" with a
// Cyrillic "а"), invisible characters or digits of several systems, is answered as it came.
std::string domain_to_unicode(std::string_view ascii);

// The IPv4 parser, with its number forms: up to four dot-separated parts in decimal,
// octal ("0" prefix) or hex ("0x" prefix); the last part fills the remaining bytes.
Result<uint32_t> parse_ipv4_address(std::string_view input);
// The IPv6 parser for the text between the brackets (with "::" and a dotted IPv4 tail).
Result<Ipv6Address> parse_ipv6_address(std::string_view input);

std::string serialize_ipv4_address(uint32_t address);
// Lower-case hex with the first longest run of two or more zero pieces as "::", no brackets.
std::string serialize_ipv6_address(const Ipv6Address& address);

}  // namespace tovik::support
