/*
 * Writes and reads percent-encoded text. Encoding looks each byte up in a table of 256 flags, one
 * table per set, while decoding needs no table. The form functions add the rules for spaces and
 * pairs: reading splits at the separators first and decodes each piece afterwards, and writing
 * encodes each name and value before a separator goes next to it. In both directions a "&" or "="
 * inside the data therefore stays apart from one that separates.
 */
#include "support/form_urlencoded.h"

#include <array>
#include <cstdint>

#include "support/text.h"

namespace tovik::support {

namespace {

constexpr char k_hex_digits[] = "0123456789ABCDEF";

// One row per set, built once at compile time from the set's definition so that each
// lookup is a table read.
using ByteTable = std::array<bool, 256>;

constexpr ByteTable make_table(PercentEncodeSet set) {
    ByteTable table{};
    for (int byte = 0; byte < 256; ++byte) {
        // These bytes belong to each set, so the cases below list only the printable ASCII
        // characters a set adds.
        table[byte] = byte < 0x20 || byte > 0x7E;
    }
    auto add = [&table](std::string_view bytes) {
        // Plain char may be signed, so a byte above 0x7F could give a negative index without the
        // cast.
        for (char c : bytes) table[static_cast<unsigned char>(c)] = true;
    };
    switch (set) {
        case PercentEncodeSet::c0_control:
            break;
        case PercentEncodeSet::fragment:
            add(" \"<>`");
            break;
        case PercentEncodeSet::query:
            add(" \"#<>");
            break;
        case PercentEncodeSet::special_query:
            add(" \"#<>'");
            break;
        case PercentEncodeSet::path:
            add(" \"#<>?`{}");
            break;
        case PercentEncodeSet::userinfo:
            add(" \"#<>?`{}/:;=@[\\]^|");
            break;
        case PercentEncodeSet::component:
            add(" \"#<>?`{}/:;=@[\\]^|$%&+,");
            break;
        case PercentEncodeSet::form_urlencoded:
            add(" \"#<>?`{}/:;=@[\\]^|$%&+,!'()~");
            break;
    }
    return table;
}

// The rows are indexed by the enumerator's value, so they must stay in the order in which
// PercentEncodeSet declares its members.
constexpr std::array<ByteTable, 8> k_tables = {
    make_table(PercentEncodeSet::c0_control),    make_table(PercentEncodeSet::fragment),
    make_table(PercentEncodeSet::query),         make_table(PercentEncodeSet::special_query),
    make_table(PercentEncodeSet::path),          make_table(PercentEncodeSet::userinfo),
    make_table(PercentEncodeSet::component),     make_table(PercentEncodeSet::form_urlencoded),
};

// Gives 0 to 15 for a hex digit of either case and -1 for anything else, so callers test for a
// negative result.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void append_form_encoded(std::string& out, std::string_view text) {
    const std::string well_formed = to_valid_utf8(text);
    for (char c : well_formed) {
        // Must come before the set test: the form set also holds the space, which would otherwise
        // be written as "%20".
        if (c == ' ') {
            out.push_back('+');
        } else if (in_percent_encode_set(PercentEncodeSet::form_urlencoded,
                                         static_cast<unsigned char>(c))) {
            out.push_back('%');
            // The high four bits choose the first digit and the low four the second: "&" is 0x26
            // and becomes "%26".
            out.push_back(k_hex_digits[static_cast<unsigned char>(c) >> 4]);
            out.push_back(k_hex_digits[static_cast<unsigned char>(c) & 0xF]);
        } else {
            out.push_back(c);
        }
    }
}

std::string decode_form_text(std::string_view text) {
    std::string with_spaces(text);
    // Plus signs are replaced before percent-decoding, so that an encoded plus survives: "a+b%2Bc"
    // becomes "a b+c".
    for (char& c : with_spaces) {
        if (c == '+') c = ' ';
    }
    // UTF-8 is repaired last because decoding can itself produce ill-formed bytes, as "%FF" does.
    return to_valid_utf8(percent_decode(with_spaces));
}

}  // namespace

bool in_percent_encode_set(PercentEncodeSet set, unsigned char byte) {
    return k_tables[static_cast<size_t>(set)][byte];
}

void append_percent_encoded(std::string& out, std::string_view text, PercentEncodeSet set) {
    const ByteTable& table = k_tables[static_cast<size_t>(set)];
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (table[byte]) {
            out.push_back('%');
            out.push_back(k_hex_digits[byte >> 4]);
            out.push_back(k_hex_digits[byte & 0xF]);
        } else {
            out.push_back(c);
        }
    }
}

std::string percent_encode(std::string_view text, PercentEncodeSet set) {
    std::string out;
    out.reserve(text.size());
    append_percent_encoded(out, text, set);
    return out;
}

std::string percent_encode_component(std::string_view text) {
    return percent_encode(to_valid_utf8(text), PercentEncodeSet::component);
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text, so a "%4" at the very end is copied as it stands.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex_value(text[i + 1]);
            const int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                // "%41" gives 4 * 16 + 1 = 65, the letter A. The output is not scanned again, so
                // "%2541" becomes "%41".
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

std::vector<FormPair> parse_form_urlencoded(std::string_view input) {
    std::vector<FormPair> pairs;
    size_t start = 0;
    // A start equal to the size is one last empty piece, which is skipped; the step past it ends
    // the loop, also for empty input.
    while (start <= input.size()) {
        size_t end = input.find('&', start);
        if (end == std::string_view::npos) end = input.size();
        const std::string_view piece = input.substr(start, end - start);
        if (!piece.empty()) {
            // Only the first "=" separates: "a=b=c" is the name "a" with the value "b=c".
            const size_t equals = piece.find('=');
            if (equals == std::string_view::npos) {
                pairs.push_back({decode_form_text(piece), std::string()});
            } else {
                pairs.push_back({decode_form_text(piece.substr(0, equals)),
                                 decode_form_text(piece.substr(equals + 1))});
            }
        }
        start = end + 1;
    }
    return pairs;
}

std::string serialize_form_urlencoded(const std::vector<FormPair>& pairs) {
    std::string out;
    for (const FormPair& pair : pairs) {
        // The first pair is recognised by its address, so the loop must go over references, not
        // copies.
        if (&pair != &pairs.front()) out.push_back('&');
        append_form_encoded(out, pair.name);
        out.push_back('=');
        append_form_encoded(out, pair.value);
    }
    return out;
}

}  // namespace tovik::support
