/*
 * Turns bytes into base64 text and back, in a padded standard form and an unpadded URL-safe one.
 * Both encoders run the same loop with their own alphabet and padding choice. Both decoders run
 * the same strict loop with a reverse table built at compile time from the matching alphabet; the
 * standard one strips its "=" signs first.
 */
#include "support/base64.h"

#include <array>
#include <cstdint>

namespace tovik::support {
namespace {

constexpr std::string_view k_standard_alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view k_url_alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

enum class Padding { with_padding, without_padding };

// Cannot clash with a decoded value, which is at most 63.
constexpr std::uint8_t k_not_in_alphabet = 0xff;

constexpr std::array<std::uint8_t, 256> reverse_table(std::string_view alphabet) {
    std::array<std::uint8_t, 256> table{};
    table.fill(k_not_in_alphabet);
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    return table;
}

constexpr auto k_standard_values = reverse_table(k_standard_alphabet);
constexpr auto k_url_values = reverse_table(k_url_alphabet);

std::string encode(std::string_view bytes, std::string_view alphabet, Padding padding) {
    std::string out;
    // Four characters for each started group of three bytes: 4 bytes reserve (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Without the unsigned casts, a byte from 0x80 up could sign-extend over its neighbours'
        // bits.
        std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16 |
                              static_cast<unsigned char>(bytes[i + 1]) << 8 |
                              static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[group >> 18 & 0x3f];
        out += alphabet[group >> 12 & 0x3f];
        out += alphabet[group >> 6 & 0x3f];
        out += alphabet[group & 0x3f];
    }
    std::size_t rest = bytes.size() - i;
    if (rest == 0)
        return out;
    std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2)
        group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    // One byte left gives two characters, two bytes give three, with zeros filling the low bits:
    // "M" (0x4d) becomes 010011 010000, "TQ", then "==" when padded.
    out += alphabet[group >> 18 & 0x3f];
    out += alphabet[group >> 12 & 0x3f];
    if (rest == 2)
        out += alphabet[group >> 6 & 0x3f];
    if (padding == Padding::with_padding)
        out.append(3 - rest, '=');
    return out;
}

// Decodes `text` that carries no padding; `form` names the encoding in refusals.
Result<std::string> decode_unpadded(std::string_view text,
                                    const std::array<std::uint8_t, 256>& values,
                                    std::string_view form) {
    // A lone last character carries six bits, too few for a byte; two carry one byte and three
    // carry two.
    if (text.size() % 4 == 1)
        return fail("The " + std::string(form) + " text has an impossible length.");
    std::string out;
    out.reserve(text.size() / 4 * 3 + 2);
    std::uint32_t bits = 0;
    int bit_count = 0;
    for (char c : text) {
        std::uint8_t value = values[static_cast<unsigned char>(c)];
        if (value == k_not_in_alphabet)
            return fail("The " + std::string(form) + " text contains a character outside its alphabet.");
        // Bytes already written out are never cleared: they shift off the top, and only the low
        // bit_count bits, at most 12, are read.
        bits = bits << 6 | value;
        bit_count += 6;
        if (bit_count >= 8) {
            bit_count -= 8;
            out += static_cast<char>(bits >> bit_count & 0xff);
        }
    }
    // The bits left over after the last whole byte must be zero, or several texts
    // would decode to the same bytes.
    if ((bits & ((1u << bit_count) - 1)) != 0)
        return fail("The " + std::string(form) + " text is not in canonical form.");
    return out;
}

}  // namespace

std::string encode_base64(std::string_view bytes) {
    return encode(bytes, k_standard_alphabet, Padding::with_padding);
}

std::string encode_base64url(std::string_view bytes) {
    return encode(bytes, k_url_alphabet, Padding::without_padding);
}

Result<std::string> decode_base64(std::string_view text) {
    constexpr std::string_view form = "base64";
    if (text.size() % 4 != 0)
        return fail("The base64 text must be padded to a multiple of four characters.");
    std::size_t padding = 0;
    // At most two signs are stripped, so a third, or one in the middle, reaches the alphabet check
    // and is refused. Empty text decodes to no bytes.
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=')
        ++padding;
    return decode_unpadded(text.substr(0, text.size() - padding), k_standard_values, form);
}

Result<std::string> decode_base64url(std::string_view text) {
    return decode_unpadded(text, k_url_values, "base64url");
}

}  // namespace tovik::support
