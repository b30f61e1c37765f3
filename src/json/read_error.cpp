/*
 * Builds the sentences that reading failures carry. The describe_found functions name what was
 * met, format_name_list() names what was allowed, and the record-level functions join such parts
 * into one message. None of them adds a position: that lives in ReadError and is appended when
 * text() is called. format_double() also fixes how floating-point values are laid out as text.
 */
#include "json/read_error.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "support/text.h"

namespace tovik::json {

std::string ReadError::text() const {
    if (!has_position())
        return message;
    return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::string json_error_to_text(ReadError&& error) {
    // Moving into a local empties the caller's message at once, even though text() itself just
    // reads.
    ReadError taken = std::move(error);
    return taken.text();
}

namespace {

// Escapes one code point for a quoted description, so that control characters and quotes in the
// input cannot break up the sentence.
void append_debug_escaped_char(std::string& out, char32_t code_point) {
    switch (code_point) {
    case U'\0': out += "\\0"; return;
    case U'\t': out += "\\t"; return;
    case U'\r': out += "\\r"; return;
    case U'\n': out += "\\n"; return;
    case U'\\': out += "\\\\"; return;
    case U'"': out += "\\\""; return;
    default: break;
    }
    bool control = code_point < 0x20 || (code_point >= 0x7f && code_point <= 0x9f);
    if (control) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(code_point));
        out += buffer;
        return;
    }
    out += support::encode_utf8(std::u32string_view(&code_point, 1));
}

}  // namespace

std::string describe_found_string(std::string_view text) {
    std::string out = "string \"";
    // The text goes through to_valid_utf8() before it is decoded, then is escaped code point by
    // code point.
    for (char32_t code_point : support::decode_utf8(support::to_valid_utf8(text)))
        append_debug_escaped_char(out, code_point);
    out += '"';
    return out;
}

std::string describe_found_unsigned(uint64_t value) {
    return "integer `" + std::to_string(value) + "`";
}

std::string describe_found_signed(int64_t value) {
    return "integer `" + std::to_string(value) + "`";
}

std::string describe_found_float(double value) {
    return "floating point `" + format_double(value) + "`";
}

std::string describe_found(const nlohmann::json& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean:
        return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case nlohmann::json::value_t::number_unsigned:
        return describe_found_unsigned(value.get<uint64_t>());
    case nlohmann::json::value_t::number_integer:
        return describe_found_signed(value.get<int64_t>());
    case nlohmann::json::value_t::number_float: return describe_found_float(value.get<double>());
    case nlohmann::json::value_t::string:
        return describe_found_string(value.get_ref<const std::string&>());
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    // Reached by the library's remaining kinds, binary and discarded.
    default: return "bytes";
    }
}

std::string format_double(double value) {
    // NaN and the infinities have no digits or exponent to take apart, so they must leave before
    // the layout below.
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";

    // Shortest round-trip digits, then laid out positionally for moderate exponents and
    // as d.ddde±x otherwise; stored documents and digests depend on this exact layout.
    char buffer[64];
    // Without a precision argument to_chars() gives the shortest digits that read back as the same
    // value: 1500 becomes 1.5e+03. The 64-byte buffer is ample for that form, so the error result
    // is not looked at.
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value,
                                      std::chars_format::scientific);
    std::string_view scientific(buffer, static_cast<size_t>(end - buffer));
    std::string out;
    if (scientific.front() == '-') {
        out += '-';
        scientific.remove_prefix(1);
    }
    size_t e = scientific.find('e');
    std::string digits;
    for (char c : scientific.substr(0, e))
        if (c != '.')
            digits += c;
    // stoi() accepts the explicit sign, so "+03" gives 3 and "-04" gives -4.
    int exponent_of_first = std::stoi(std::string(scientific.substr(e + 1)));
    int length = static_cast<int>(digits.size());
    int k = exponent_of_first - (length - 1);  // value = digits * 10^k
    // For 1500 the digits are "15" and the first exponent is 3, so k is 2 and kk is 4. kk is the
    // number of digits before the decimal point; zero or less means that the value starts with
    // "0.".
    int kk = length + k;                       // 10^(kk-1) <= value < 10^kk

    // A whole value: 1500 is "15", two zeros and ".0". Zero has the digit "0" and kk 1, which
    // gives "0.0". 1e15 is still written out, while 1e16 has kk 17 and takes the exponent form.
    if (k >= 0 && kk <= 16) {
        out += digits;
        out.append(static_cast<size_t>(k), '0');
        out += ".0";
    } else if (kk > 0 && kk <= 16) {
        // The point falls inside the digits: 12.5 has "125" and kk 2, so "12" and "5" are parted.
        out += digits.substr(0, static_cast<size_t>(kk));
        out += '.';
        out += digits.substr(static_cast<size_t>(kk));
    } else if (kk > -5 && kk <= 0) {
        // 0.00012 has the digits "12" and kk -3, hence three zeros after the point. 1e-5 has kk -4
        // and is still positional; 1e-6 has kk -5 and is not.
        out += "0.";
        out.append(static_cast<size_t>(-kk), '0');
        out += digits;
    } else {
        out += digits[0];
        if (length > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += std::to_string(kk - 1);
    }
    return out;
}

std::string format_name_list(std::span<const std::string_view> names) {
    std::string out;
    if (names.size() == 1) {
        out = "`" + std::string(names[0]) + "`";
    } else if (names.size() == 2) {
        out = "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
    } else {
        // An empty list would end up here as a bare "one of ", so unknown_field() and
        // unknown_variant() answer before calling.
        out = "one of ";
        for (size_t i = 0; i < names.size(); ++i) {
            if (i > 0)
                out += ", ";
            out += "`" + std::string(names[i]) + "`";
        }
    }
    return out;
}

std::string invalid_type(std::string_view found, std::string_view expected) {
    return "invalid type: " + std::string(found) + ", expected " + std::string(expected);
}

std::string invalid_value(std::string_view found, std::string_view expected) {
    return "invalid value: " + std::string(found) + ", expected " + std::string(expected);
}

std::string invalid_length(uint64_t length, std::string_view expected) {
    return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view key) {
    return "missing field `" + std::string(key) + "`";
}

std::string duplicate_field(std::string_view key) {
    return "duplicate field `" + std::string(key) + "`";
}

std::string unknown_field(std::string_view key, std::span<const std::string_view> expected) {
    std::string out = "unknown field `" + std::string(key) + "`, ";
    if (expected.empty())
        return out + "there are no fields";
    return out + "expected " + format_name_list(expected);
}

std::string unknown_variant(std::string_view value, std::span<const std::string_view> expected) {
    std::string out = "unknown variant `" + std::string(value) + "`, ";
    if (expected.empty())
        return out + "there are no variants";
    return out + "expected " + format_name_list(expected);
}

}  // namespace tovik::json
