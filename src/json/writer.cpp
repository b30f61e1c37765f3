#include "json/writer.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include <nlohmann/json.hpp>

#include "json/read_error.h"

namespace tovik::json {

namespace {

constexpr std::uint64_t k_ones = 0x0101010101010101ULL;
constexpr std::uint64_t k_highs = 0x8080808080808080ULL;

// Whether any byte of `word` is below 0x20, a quotation mark or a backslash: the bytes a
// JSON string must escape. A byte of 0x80 or more (UTF-8) never counts.
bool word_needs_escape(std::uint64_t word) {
    auto has_byte_below = [](std::uint64_t x, std::uint64_t n) { return (x - k_ones * n) & ~x & k_highs; };
    return has_byte_below(word, 0x20) | has_byte_below(word ^ (k_ones * '"'), 1) |
           has_byte_below(word ^ (k_ones * '\\'), 1);
}

// The length of the longest start of `text` that needs no escape, found eight bytes at a
// time: most texts of an answer need none, and this is the writer's hottest loop.
std::size_t plain_prefix_length(std::string_view text) {
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        if (word_needs_escape(word))
            break;
    }
    for (; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == '"' || c == '\\')
            break;
    }
    return i;
}

// Appends `text` between quotation marks with one growth of `out`.
void append_quoted(std::string& out, std::string_view text) {
    const std::size_t old_size = out.size();
    out.append(text.size() + 2, '"');
    std::memcpy(out.data() + old_size + 1, text.data(), text.size());
}

}  // namespace

void write_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::size_t plain = plain_prefix_length(text);
    if (plain == text.size()) {
        append_quoted(out, text);
        return;
    }
    out += '"';
    out.append(text.substr(0, plain));
    for (std::size_t i = plain; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xf];
        }
        ++i;
        std::size_t run = plain_prefix_length(text.substr(i));
        out.append(text.substr(i, run));
        i += run;
    }
    out += '"';
}

void write_double(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    out += format_double(value);
}

void write_value(std::string& out, const nlohmann::json& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::null: out += "null"; return;
    case nlohmann::json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
    case nlohmann::json::value_t::number_unsigned:
        out += std::to_string(value.get<uint64_t>());
        return;
    case nlohmann::json::value_t::number_integer:
        out += std::to_string(value.get<int64_t>());
        return;
    case nlohmann::json::value_t::number_float: write_double(out, value.get<double>()); return;
    case nlohmann::json::value_t::string:
        write_string(out, value.get_ref<const std::string&>());
        return;
    case nlohmann::json::value_t::array: {
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first)
                out += ',';
            first = false;
            write_value(out, element);
        }
        out += ']';
        return;
    }
    case nlohmann::json::value_t::object: {
        out += '{';
        bool first = true;
        for (const auto& [key, member] : value.items()) {
            if (!first)
                out += ',';
            first = false;
            write_string(out, key);
            out += ':';
            write_value(out, member);
        }
        out += '}';
        return;
    }
    default: out += "null"; return;
    }
}

std::string to_text(const nlohmann::json& value) {
    std::string out;
    write_value(out, value);
    return out;
}

}  // namespace tovik::json
