#include "support/form_urlencoded.h"

#include <array>
#include <cstdint>

namespace tovik::support {

namespace {

constexpr char k_hex_digits[] = "0123456789ABCDEF";

// One row per set, built once at compile time from the set's definition so that each
// lookup is a table read.
using ByteTable = std::array<bool, 256>;

constexpr ByteTable make_table(PercentEncodeSet set) {
    ByteTable table{};
    for (int byte = 0; byte < 256; ++byte) {
        table[byte] = byte < 0x20 || byte > 0x7E;
    }
    auto add = [&table](std::string_view bytes) {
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

constexpr std::array<ByteTable, 8> k_tables = {
    make_table(PercentEncodeSet::c0_control),    make_table(PercentEncodeSet::fragment),
    make_table(PercentEncodeSet::query),         make_table(PercentEncodeSet::special_query),
    make_table(PercentEncodeSet::path),          make_table(PercentEncodeSet::userinfo),
    make_table(PercentEncodeSet::component),     make_table(PercentEncodeSet::form_urlencoded),
};

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr std::string_view k_replacement = "\xEF\xBF\xBD";

// The Encoding Standard's UTF-8 decoder, writing UTF-8 back out. `out` is null when the
// caller only wants to know whether the input is well formed.
bool decode_utf8(std::string_view bytes, std::string* out) {
    bool well_formed = true;
    size_t needed = 0;
    size_t seen = 0;
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    size_t sequence_start = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (needed == 0) {
            sequence_start = i;
            if (byte <= 0x7F) {
                if (out) out->push_back(static_cast<char>(byte));
            } else if (byte >= 0xC2 && byte <= 0xDF) {
                needed = 1;
            } else if (byte >= 0xE0 && byte <= 0xEF) {
                if (byte == 0xE0) lower = 0xA0;
                if (byte == 0xED) upper = 0x9F;
                needed = 2;
            } else if (byte >= 0xF0 && byte <= 0xF4) {
                if (byte == 0xF0) lower = 0x90;
                if (byte == 0xF4) upper = 0x8F;
                needed = 3;
            } else {
                well_formed = false;
                if (out) out->append(k_replacement);
            }
            continue;
        }
        if (byte < lower || byte > upper) {
            // The bad byte starts over as the first byte of the next sequence.
            needed = 0;
            seen = 0;
            lower = 0x80;
            upper = 0xBF;
            well_formed = false;
            if (out) out->append(k_replacement);
            --i;
            continue;
        }
        lower = 0x80;
        upper = 0xBF;
        ++seen;
        if (seen == needed) {
            if (out) out->append(bytes.substr(sequence_start, i - sequence_start + 1));
            needed = 0;
            seen = 0;
        }
    }
    if (needed != 0) {
        well_formed = false;
        if (out) out->append(k_replacement);
    }
    return well_formed;
}

void append_form_encoded(std::string& out, std::string_view text) {
    const std::string well_formed = to_well_formed_utf8(text);
    for (char c : well_formed) {
        if (c == ' ') {
            out.push_back('+');
        } else if (in_percent_encode_set(PercentEncodeSet::form_urlencoded,
                                         static_cast<unsigned char>(c))) {
            out.push_back('%');
            out.push_back(k_hex_digits[static_cast<unsigned char>(c) >> 4]);
            out.push_back(k_hex_digits[static_cast<unsigned char>(c) & 0xF]);
        } else {
            out.push_back(c);
        }
    }
}

std::string decode_form_text(std::string_view text) {
    std::string with_spaces(text);
    for (char& c : with_spaces) {
        if (c == '+') c = ' ';
    }
    return to_well_formed_utf8(percent_decode(with_spaces));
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
    return percent_encode(to_well_formed_utf8(text), PercentEncodeSet::component);
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex_value(text[i + 1]);
            const int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

bool is_well_formed_utf8(std::string_view bytes) {
    return decode_utf8(bytes, nullptr);
}

std::string to_well_formed_utf8(std::string_view bytes) {
    if (is_well_formed_utf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    decode_utf8(bytes, &out);
    return out;
}

std::vector<FormPair> parse_form_urlencoded(std::string_view input) {
    std::vector<FormPair> pairs;
    size_t start = 0;
    while (start <= input.size()) {
        size_t end = input.find('&', start);
        if (end == std::string_view::npos) end = input.size();
        const std::string_view piece = input.substr(start, end - start);
        if (!piece.empty()) {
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
        if (&pair != &pairs.front()) out.push_back('&');
        append_form_encoded(out, pair.name);
        out.push_back('=');
        append_form_encoded(out, pair.value);
    }
    return out;
}

}  // namespace tovik::support
