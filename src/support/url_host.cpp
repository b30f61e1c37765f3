#include "support/url_host.h"

#include <unicode/uidna.h>
#include <unicode/uspoof.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "support/form_urlencoded.h"
#include "support/text.h"

namespace tovik::support {

namespace {

bool is_forbidden_host_byte(unsigned char c) {
    switch (c) {
        case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':':
        case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^':
        case '|':
            return true;
        default:
            return false;
    }
}

bool is_forbidden_domain_byte(unsigned char c) {
    return is_forbidden_host_byte(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

bool is_ascii_hex_digit(char c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hex_value(char c) {
    if (is_ascii_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

std::vector<std::string_view> split_on_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        const size_t dot = text.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
}

// Numbers above this cannot form any IPv4 address, so parsing a longer run of digits
// stops growing the value here instead of overflowing.
constexpr uint64_t k_ipv4_number_cap = uint64_t{1} << 40;

// The IPv4 number parser: nullopt on failure.
std::optional<uint64_t> parse_ipv4_number(std::string_view input) {
    if (input.empty()) return std::nullopt;
    int radix = 10;
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        input.remove_prefix(2);
        radix = 16;
    } else if (input.size() >= 2 && input[0] == '0') {
        input.remove_prefix(1);
        radix = 8;
    }
    if (input.empty()) return 0;
    uint64_t value = 0;
    for (char c : input) {
        int digit = -1;
        if (radix == 16 && is_ascii_hex_digit(c)) {
            digit = hex_value(c);
        } else if (radix == 10 && is_ascii_digit(c)) {
            digit = c - '0';
        } else if (radix == 8 && c >= '0' && c <= '7') {
            digit = c - '0';
        }
        if (digit < 0) return std::nullopt;
        value = value * static_cast<uint64_t>(radix) + static_cast<uint64_t>(digit);
        if (value > k_ipv4_number_cap) value = k_ipv4_number_cap;
    }
    return value;
}

bool ends_in_a_number(std::string_view input) {
    std::vector<std::string_view> parts = split_on_dots(input);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    if (!last.empty()) {
        bool all_digits = true;
        for (char c : last) all_digits = all_digits && is_ascii_digit(c);
        if (all_digits) return true;
    }
    return parse_ipv4_number(last).has_value();
}

Result<Host> parse_opaque_host(std::string_view input) {
    for (char c : input) {
        if (is_forbidden_host_byte(static_cast<unsigned char>(c))) return invalid_url();
    }
    // An empty opaque host is the empty host: "sc:///x" has a host, and it is empty.
    if (input.empty()) return Host::empty();
    return Host::opaque(percent_encode(input, PercentEncodeSet::c0_control));
}

// ICU's UTS #46 object for the URL Standard's options. ICU has no switch for
// CheckHyphens or VerifyDnsLength: it always reports those problems, and
// `domain_to_ascii` ignores them instead. The object is immutable and shared by all
// threads.
const UIDNA* url_idna() {
    static const UIDNA* idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* opened = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                            UIDNA_NONTRANSITIONAL_TO_ASCII |
                                            UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                        &status);
        return U_SUCCESS(status) ? opened : nullptr;
    }();
    return idna;
}

constexpr uint32_t k_ignored_idna_errors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

struct IcuOutcome {
    bool converted = false;
    uint32_t errors = 0;  // only the errors that count for addresses
    std::string ascii;
};

IcuOutcome run_icu(std::string_view domain) {
    IcuOutcome outcome;
    const UIDNA* idna = url_idna();
    if (idna == nullptr || domain.size() > 0x3FFFFFFF) return outcome;
    std::string out(domain.size() * 2 + 64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        const int32_t length = uidna_nameToASCII_UTF8(
            idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
            static_cast<int32_t>(out.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
            out.assign(static_cast<size_t>(length), '\0');
            continue;
        }
        if (U_FAILURE(status)) return outcome;
        out.resize(static_cast<size_t>(length));
        outcome.converted = true;
        outcome.errors = info.errors & ~k_ignored_idna_errors;
        outcome.ascii = std::move(out);
        return outcome;
    }
    return outcome;
}

Result<std::string> convert_with_icu(std::string_view domain) {
    IcuOutcome outcome = run_icu(domain);
    if (!outcome.converted || outcome.errors != 0) return invalid_url();
    return std::move(outcome.ascii);
}

// ICU rewrites the rest of its output for every label it converts, so one call over a
// domain of many non-ASCII labels takes time proportional to length times labels.
// Longer domains are converted a group of labels at a time. UTS #46 treats labels
// independently except for one rule: when any label is right-to-left, every label must
// pass the bidi rule. So each group is also probed for holding a right-to-left label
// (a label "0a", fine on its own, breaks the bidi rule only in a right-to-left domain),
// and when one does, every group is checked again behind a right-to-left label, which
// makes ICU apply the bidi rule to all of its labels.
constexpr size_t k_idna_group_bytes = 256;
constexpr std::string_view k_ltr_probe_label = "0a.";
constexpr std::string_view k_rtl_label = "\xD7\x90.";  // U+05D0 HEBREW LETTER ALEF

Result<std::string> icu_to_ascii(std::string_view domain) {
    if (domain.size() <= k_idna_group_bytes) return convert_with_icu(domain);
    std::vector<std::string_view> groups;
    size_t start = 0;
    for (;;) {
        const size_t dot = start + k_idna_group_bytes < domain.size()
                               ? domain.find('.', start + k_idna_group_bytes)
                               : std::string_view::npos;
        if (dot == std::string_view::npos) {
            groups.push_back(domain.substr(start));
            break;
        }
        groups.push_back(domain.substr(start, dot - start));
        start = dot + 1;
    }
    std::string ascii;
    bool right_to_left = false;
    for (size_t i = 0; i < groups.size(); ++i) {
        const std::string_view group = groups[i];
        if (i > 0) ascii.push_back('.');
        ascii += TRY(convert_with_icu(group));
        if (!right_to_left) {
            const IcuOutcome probe = run_icu(std::string(k_ltr_probe_label) + std::string(group));
            right_to_left = probe.converted && (probe.errors & UIDNA_ERROR_BIDI) != 0;
        }
    }
    if (right_to_left) {
        for (std::string_view group : groups) {
            TRY(convert_with_icu(std::string(k_rtl_label) + std::string(group)));
        }
    }
    return ascii;
}

// Whether UTS #46 would only lower-case this text: it is ASCII and no label is an
// A-label that would need decoding and checking.
bool is_plain_ascii_domain(std::string_view domain) {
    for (char c : domain) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    for (std::string_view label : split_on_dots(domain)) {
        if (label.size() >= 4 && ascii_lowercase(label[0]) == 'x' && ascii_lowercase(label[1]) == 'n' &&
            label[2] == '-' && label[3] == '-') {
            return false;
        }
    }
    return true;
}

}  // namespace

Failure invalid_url() { return fail(std::string(k_invalid_url_message)); }

Host Host::domain(std::string ascii) {
    Host host;
    host.m_kind = HostKind::domain;
    host.m_name = std::move(ascii);
    return host;
}

Host Host::ipv4(uint32_t address) {
    Host host;
    host.m_kind = HostKind::ipv4;
    host.m_ipv4 = address;
    return host;
}

Host Host::ipv6(const Ipv6Address& address) {
    Host host;
    host.m_kind = HostKind::ipv6;
    host.m_ipv6 = address;
    return host;
}

Host Host::opaque(std::string text) {
    Host host;
    host.m_kind = HostKind::opaque;
    host.m_name = std::move(text);
    return host;
}

Host Host::empty() { return Host(); }

std::string Host::serialize() const {
    switch (m_kind) {
        case HostKind::ipv4:
            return serialize_ipv4_address(m_ipv4);
        case HostKind::ipv6:
            return "[" + serialize_ipv6_address(m_ipv6) + "]";
        case HostKind::domain:
        case HostKind::opaque:
            return m_name;
        case HostKind::empty:
            break;
    }
    return std::string();
}

Result<std::string> domain_to_ascii(std::string_view domain) {
    std::string result;
    if (is_plain_ascii_domain(domain)) {
        result.reserve(domain.size());
        for (char c : domain) result.push_back(ascii_lowercase(c));
    } else {
        result = TRY(icu_to_ascii(domain));
    }
    if (result.empty()) return invalid_url();
    for (char c : result) {
        if (is_forbidden_domain_byte(static_cast<unsigned char>(c))) return invalid_url();
    }
    return result;
}

// ICU's spoof checker for one label shown to a person: one script, or the combinations a
// language writes (Latin with Han and Kana), no invisible characters, no mixed digits. The
// checker is immutable once opened and shared by all threads.
const USpoofChecker* label_spoof_checker() {
    static const USpoofChecker* checker = [] {
        UErrorCode status = U_ZERO_ERROR;
        USpoofChecker* opened = uspoof_open(&status);
        uspoof_setChecks(opened, USPOOF_RESTRICTION_LEVEL | USPOOF_INVISIBLE | USPOOF_MIXED_NUMBERS, &status);
        uspoof_setRestrictionLevel(opened, USPOOF_HIGHLY_RESTRICTIVE);
        return U_SUCCESS(status) ? opened : nullptr;
    }();
    return checker;
}

// Whether a label of letters beyond ASCII is written wholly in letters that pass for Latin
// ones ("аррӏе", all Cyrillic, reads as "apple"): its confusable skeleton, which maps each
// letter to the one it is mistaken for, is then plain ASCII.
bool passes_for_an_ascii_label(const USpoofChecker* checker, std::string_view label) {
    if (std::all_of(label.begin(), label.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return false;
    std::string skeleton(label.size() * 4 + 16, '\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = uspoof_getSkeletonUTF8(checker, 0, label.data(), static_cast<int32_t>(label.size()),
                                                  skeleton.data(), static_cast<int32_t>(skeleton.size()), &status);
    if (U_FAILURE(status))
        return true;
    skeleton.resize(static_cast<size_t>(length));
    return std::all_of(skeleton.begin(), skeleton.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
}

// Whether every label of the Unicode name reads as one writing system would write it, so
// that no label passes itself off as another name with letters of a look-alike script, mixed
// into its own or making up the whole label.
bool labels_read_plainly(std::string_view name) {
    const USpoofChecker* checker = label_spoof_checker();
    if (checker == nullptr)
        return false;
    for (std::string_view label : split_on_dots(name)) {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t failed =
            uspoof_checkUTF8(checker, label.data(), static_cast<int32_t>(label.size()), nullptr, &status);
        if (U_FAILURE(status) || failed != 0 || passes_for_an_ascii_label(checker, label))
            return false;
    }
    return true;
}

std::string domain_to_unicode(std::string_view ascii) {
    const UIDNA* idna = url_idna();
    if (idna == nullptr || ascii.find("xn--") == std::string_view::npos || ascii.size() > 0xFFFF)
        return std::string(ascii);
    std::string out(ascii.size() * 4 + 16, '\0');
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length = uidna_nameToUnicodeUTF8(idna, ascii.data(), static_cast<int32_t>(ascii.size()),
                                                   out.data(), static_cast<int32_t>(out.size()), &info, &status);
    // A name that does not convert cleanly (a label that is no valid Punycode, one that
    // breaks the bidi or joiner rules) is shown as it came, rather than half converted.
    if (U_FAILURE(status) || (info.errors & ~k_ignored_idna_errors) != 0)
        return std::string(ascii);
    out.resize(static_cast<size_t>(length));
    // A name whose letters could pass for another name's is shown in the form that cannot.
    return labels_read_plainly(out) ? out : std::string(ascii);
}

Result<Host> parse_host(std::string_view input, HostSyntax syntax) {
    if (!input.empty() && input.front() == '[') {
        if (input.back() != ']' || input.size() < 2) return invalid_url();
        return Host::ipv6(TRY(parse_ipv6_address(input.substr(1, input.size() - 2))));
    }
    if (syntax == HostSyntax::opaque) return parse_opaque_host(input);
    if (input.empty()) return invalid_url();
    const std::string domain = to_valid_utf8(percent_decode(input));
    std::string ascii_domain = TRY(domain_to_ascii(domain));
    if (ends_in_a_number(ascii_domain)) return Host::ipv4(TRY(parse_ipv4_address(ascii_domain)));
    return Host::domain(std::move(ascii_domain));
}

Result<uint32_t> parse_ipv4_address(std::string_view input) {
    std::vector<std::string_view> parts = split_on_dots(input);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return invalid_url();
    std::vector<uint64_t> numbers;
    for (std::string_view part : parts) {
        const std::optional<uint64_t> number = parse_ipv4_number(part);
        if (!number) return invalid_url();
        numbers.push_back(*number);
    }
    for (size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return invalid_url();
    }
    const uint64_t limit = uint64_t{1} << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit) return invalid_url();
    uint64_t address = numbers.back();
    for (size_t i = 0; i + 1 < numbers.size(); ++i) {
        address += numbers[i] << (8 * (3 - i));
    }
    return static_cast<uint32_t>(address);
}

Result<Ipv6Address> parse_ipv6_address(std::string_view input) {
    Ipv6Address address{};
    size_t piece_index = 0;
    std::optional<size_t> compress;
    size_t pointer = 0;
    auto at = [&](size_t index) -> int {
        return index < input.size() ? static_cast<unsigned char>(input[index]) : -1;
    };
    if (at(pointer) == ':') {
        if (at(pointer + 1) != ':') return invalid_url();
        pointer += 2;
        ++piece_index;
        compress = piece_index;
    }
    while (at(pointer) != -1) {
        if (piece_index == 8) return invalid_url();
        if (at(pointer) == ':') {
            if (compress) return invalid_url();
            ++pointer;
            ++piece_index;
            compress = piece_index;
            continue;
        }
        unsigned value = 0;
        size_t length = 0;
        while (length < 4 && at(pointer) != -1 && is_ascii_hex_digit(static_cast<char>(at(pointer)))) {
            value = value * 16 + static_cast<unsigned>(hex_value(static_cast<char>(at(pointer))));
            ++pointer;
            ++length;
        }
        if (at(pointer) == '.') {
            if (length == 0) return invalid_url();
            pointer -= length;
            if (piece_index > 6) return invalid_url();
            int numbers_seen = 0;
            while (at(pointer) != -1) {
                std::optional<unsigned> ipv4_piece;
                if (numbers_seen > 0) {
                    if (at(pointer) == '.' && numbers_seen < 4) {
                        ++pointer;
                    } else {
                        return invalid_url();
                    }
                }
                if (at(pointer) == -1 || !is_ascii_digit(static_cast<char>(at(pointer)))) {
                    return invalid_url();
                }
                while (at(pointer) != -1 && is_ascii_digit(static_cast<char>(at(pointer)))) {
                    const unsigned number = static_cast<unsigned>(at(pointer) - '0');
                    if (!ipv4_piece) {
                        ipv4_piece = number;
                    } else if (*ipv4_piece == 0) {
                        return invalid_url();
                    } else {
                        ipv4_piece = *ipv4_piece * 10 + number;
                    }
                    if (*ipv4_piece > 255) return invalid_url();
                    ++pointer;
                }
                address[piece_index] =
                    static_cast<uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
            }
            if (numbers_seen != 4) return invalid_url();
            break;
        }
        if (at(pointer) == ':') {
            ++pointer;
            if (at(pointer) == -1) return invalid_url();
        } else if (at(pointer) != -1) {
            return invalid_url();
        }
        address[piece_index] = static_cast<uint16_t>(value);
        ++piece_index;
    }
    if (compress) {
        size_t swaps = piece_index - *compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[*compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        return invalid_url();
    }
    return address;
}

std::string serialize_ipv4_address(uint32_t address) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((address >> shift) & 0xFF);
        if (shift != 0) out.push_back('.');
    }
    return out;
}

std::string serialize_ipv6_address(const Ipv6Address& address) {
    // The first longest run of zero pieces, if it is longer than one, becomes "::".
    std::optional<size_t> compress;
    size_t longest = 1;
    for (size_t i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < 8 && address[end] == 0) ++end;
        if (end - i > longest) {
            longest = end - i;
            compress = i;
        }
        i = end;
    }
    static constexpr char k_hex[] = "0123456789abcdef";
    std::string out;
    bool ignore_zero = false;
    for (size_t i = 0; i < 8; ++i) {
        if (ignore_zero && address[i] == 0) continue;
        ignore_zero = false;
        if (compress == i) {
            out += i == 0 ? "::" : ":";
            ignore_zero = true;
            continue;
        }
        const uint16_t piece = address[i];
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const int digit = (piece >> shift) & 0xF;
            if (digit != 0 || started || shift == 0) {
                out.push_back(k_hex[digit]);
                started = true;
            }
        }
        if (i != 7) out.push_back(':');
    }
    return out;
}

}  // namespace tovik::support
