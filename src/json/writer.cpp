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

// Writes the escape of `c`, a byte that needs one, at `at`; answers where it ends.
char* write_escape(char* at, unsigned char c) {
    static constexpr char hex[] = "0123456789abcdef";
    *at++ = '\\';
    switch (c) {
    case '"': *at++ = '"'; break;
    case '\\': *at++ = '\\'; break;
    case '\b': *at++ = 'b'; break;
    case '\t': *at++ = 't'; break;
    case '\n': *at++ = 'n'; break;
    case '\f': *at++ = 'f'; break;
    case '\r': *at++ = 'r'; break;
    default:
        std::memcpy(at, "u00", 3);
        at[3] = hex[c >> 4];
        at[4] = hex[c & 0xf];
        at += 5;
    }
    return at;
}

bool byte_needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// Appends `text` escaped, without quotation marks, a slice at a time: each slice is given
// room for its longest escaped form (six bytes a byte) at once and written through a
// pointer, so that a text dense with escapes (a plan kept as JSON inside a record, where
// every name and value is quoted) costs a store a byte rather than an append an escape.
// Plain words of eight bytes are still copied whole.
void append_escaped(std::string& out, std::string_view text) {
    constexpr std::size_t k_slice = 4096;
    for (std::size_t from = 0; from < text.size(); from += k_slice) {
        const std::string_view slice = text.substr(from, k_slice);
        const std::size_t old_size = out.size();
        out.resize_and_overwrite(old_size + 6 * slice.size(), [&](char* data, std::size_t) {
            char* at = data + old_size;
            std::size_t i = 0;
            while (i + 8 <= slice.size()) {
                std::uint64_t word;
                std::memcpy(&word, slice.data() + i, 8);
                if (!word_needs_escape(word)) {
                    std::memcpy(at, &word, 8);
                    at += 8;
                    i += 8;
                    continue;
                }
                for (const std::size_t end = i + 8; i < end; ++i) {
                    const auto c = static_cast<unsigned char>(slice[i]);
                    if (byte_needs_escape(c))
                        at = write_escape(at, c);
                    else
                        *at++ = static_cast<char>(c);
                }
            }
            for (; i < slice.size(); ++i) {
                const auto c = static_cast<unsigned char>(slice[i]);
                if (byte_needs_escape(c))
                    at = write_escape(at, c);
                else
                    *at++ = static_cast<char>(c);
            }
            return static_cast<std::size_t>(at - data);
        });
    }
}

}  // namespace

void write_string(std::string& out, std::string_view text) {
    std::size_t plain = plain_prefix_length(text);
    if (plain == text.size()) {
        append_quoted(out, text);
        return;
    }
    out += '"';
    out.append(text.substr(0, plain));
    append_escaped(out, text.substr(plain));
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
