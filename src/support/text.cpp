/*
 * Tests, trims, splits and converts UTF-8 text. Most functions that look at whole characters
 * decode through for_each_code_point and choose how ill-formed bytes reach them: as a negative
 * value where they must be told apart, as U+FFFD where the result must be valid text. Character
 * classes and case mapping come from ICU, while the functions named for ASCII work byte by byte.
 * Nothing is kept between calls.
 */
#include "support/text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>

namespace tovik::support {
namespace {

// A negative value cannot be mistaken for a U+FFFD that the text really contains.
enum class IllFormed { as_negative, as_replacement };

// Calls visit(code point, start offset, next offset) for each code point of `text` until
// it answers false. Each maximal ill-formed subsequence arrives as one negative value or
// as U+FFFD, as `ill_formed` asks.
template <class Visit>
void for_each_code_point(std::string_view text, IllFormed ill_formed, Visit visit) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    std::size_t length = text.size();
    std::size_t i = 0;
    while (i < length) {
        // The ICU macros move `i` past what they read, so the start has to be kept first. They
        // consume at least one byte even when it is ill-formed, which is what ends the loop.
        std::size_t start = i;
        UChar32 c;
        if (ill_formed == IllFormed::as_replacement)
            U8_NEXT_OR_FFFD(bytes, i, length, c);
        else
            U8_NEXT(bytes, i, length, c);
        if (!visit(c, start, i))
            return;
    }
}

// U8_APPEND_UNSAFE checks nothing, so a negative value, a surrogate or one past U+10FFFF becomes
// U+FFFD before it gets there.
void append_utf8(std::string& out, UChar32 c) {
    if (c < 0 || c > 0x10ffff || U_IS_SURROGATE(c))
        c = 0xfffd;
    char buffer[U8_MAX_LENGTH];
    std::size_t length = 0;
    U8_APPEND_UNSAFE(buffer, length, c);
    out.append(buffer, length);
}

}  // namespace

bool is_white_space(char32_t code_point) {
    return u_hasBinaryProperty(static_cast<UChar32>(code_point), UCHAR_WHITE_SPACE);
}

// Two forward passes: the first stops at the first character to keep, the second remembers the end
// of the last one. "  a b " gives begin 2 and end 5. Ill-formed bytes count as content and are
// kept. The result is a view into `text` and lives no longer than its characters.
std::string_view trim_white_space(std::string_view text) {
    // Stays at the end when everything is white space, which makes the result empty.
    std::size_t begin = text.size();
    for_each_code_point(text, IllFormed::as_negative, [&](UChar32 c, std::size_t start, std::size_t) {
        if (c >= 0 && is_white_space(static_cast<char32_t>(c)))
            return true;
        begin = start;
        return false;
    });
    std::size_t end = begin;
    std::string_view rest = text.substr(begin);
    for_each_code_point(rest, IllFormed::as_negative, [&](UChar32 c, std::size_t, std::size_t next) {
        // `next` counts from the start of `rest`, so `begin` is added to get an offset in `text`.
        if (c < 0 || !is_white_space(static_cast<char32_t>(c)))
            end = begin + next;
        return true;
    });
    return text.substr(begin, end - begin);
}

// Blank as trim_white_space would leave it empty, decided at the first code point that is
// not white space (an ill-formed one is not) instead of after reading the whole text.
bool is_blank(std::string_view text) {
    bool blank = true;
    for_each_code_point(text, IllFormed::as_negative, [&](UChar32 c, std::size_t, std::size_t) {
        if (c >= 0 && is_white_space(static_cast<char32_t>(c)))
            return true;
        blank = false;
        return false;
    });
    return blank;
}

bool is_blank(std::u32string_view code_points) {
    for (char32_t c : code_points)
        if (!is_white_space(c))
            return false;
    return true;
}

// Empty text is blank too, as it is for is_json_blank.
bool is_ascii_blank(std::string_view text) { return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos; }

// Read as unsigned, bytes of 0x80 and more fall above 126 and are refused, as are DEL and line
// breaks. Empty text passes.
bool is_visible_ascii_or_tab(std::string_view text) {
    for (unsigned char c : text)
        if (c != '\t' && (c < 32 || c > 126))
            return false;
    return true;
}

// JSON allows just these four as white space; form feed and vertical tab are not among them.
bool is_json_blank(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

std::string curly_quoted(std::string_view text) { return "\u201C" + std::string(text) + "\u201D"; }

std::string ascii_lowercase(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered)
        c = ascii_lowercase(c);
    return lowered;
}

// Bytes outside A to Z come back unchanged, so the multi-byte characters of UTF-8 text stay whole.
char ascii_lowercase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    // Also keeps the loop below from reading past the end of `b`.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lowercase(a[i]) != ascii_lowercase(b[i]))
            return false;
    return true;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool is_ascii_alphanumeric(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_ascii_digit(c); }

std::string to_lowercase(std::string_view text) {
    icu::UnicodeString wide = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The root locale keeps the result the same whatever the user's language; Turkish rules, for
    // one, lower "I" differently. The length may change.
    wide.toLower(icu::Locale::getRoot());
    std::string out;
    wide.toUTF8String(out);
    return out;
}

std::string uppercase_first_character(std::string_view text) {
    if (text.empty())
        return {};
    int32_t length = static_cast<int32_t>(text.size());
    int32_t end = 0;
    UChar32 first = 0;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), end, length, first);
    // Text that starts with ill-formed bytes is returned as it is.
    if (first < 0)
        return std::string(text);
    // Mapped as a string because one character may become several: "ßa" gives "SSa". `end` is 2
    // there, so the rest is copied from the "a" on.
    icu::UnicodeString wide(first);
    wide.toUpper(icu::Locale::getRoot());
    std::string out;
    wide.toUTF8String(out);
    out.append(text.substr(static_cast<size_t>(end)));
    return out;
}

bool is_alphabetic(char32_t code_point) {
    return u_hasBinaryProperty(static_cast<UChar32>(code_point), UCHAR_ALPHABETIC);
}

bool is_uppercase(char32_t code_point) {
    return u_hasBinaryProperty(static_cast<UChar32>(code_point), UCHAR_UPPERCASE);
}

// Goes by general category, so "½" counts as well as "7", but a letter that stands for a number
// does not.
bool is_numeric(char32_t code_point) {
    switch (u_charType(static_cast<UChar32>(code_point))) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
        return true;
    default:
        return false;
    }
}

bool is_alphanumeric(char32_t code_point) {
    return is_alphabetic(code_point) || is_numeric(code_point);
}

bool is_valid_utf8(std::string_view text) {
    // Stored texts are mostly ASCII, which is skipped eight bytes at a time; decoding
    // starts at the first word with a byte of 0x80 or more.
    std::size_t ascii = 0;
    for (; ascii + 8 <= text.size(); ascii += 8) {
        std::uint64_t word;
        // Copied because the text need not be aligned for a 64-bit read. The mask tests the top
        // bit of all eight bytes at once, so byte order does not matter.
        std::memcpy(&word, text.data() + ascii, 8);
        if (word & 0x8080808080808080ULL)
            break;
    }
    // The skipped bytes are whole characters, so decoding cannot start in the middle of one. A
    // tail shorter than eight bytes is decoded as well.
    text.remove_prefix(ascii);
    bool valid = true;
    for_each_code_point(text, IllFormed::as_negative, [&](UChar32 c, std::size_t, std::size_t) {
        // The first ill-formed sequence sets this to false and stops the walk; empty text is never
        // visited and stays valid.
        valid = c >= 0;
        return valid;
    });
    return valid;
}

std::string to_valid_utf8(std::string_view text) {
    // Valid text is copied byte for byte; only other text pays for the rebuild.
    if (is_valid_utf8(text))
        return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    for_each_code_point(text, IllFormed::as_replacement, [&](UChar32 c, std::size_t, std::size_t) {
        append_utf8(out, c);
        return true;
    });
    return out;
}

std::u32string decode_utf8(std::string_view text) {
    std::u32string out;
    // A code point takes at least one byte, so this is room enough for all of them.
    out.reserve(text.size());
    for_each_code_point(text, IllFormed::as_replacement, [&](UChar32 c, std::size_t, std::size_t) {
        out += static_cast<char32_t>(c);
        return true;
    });
    return out;
}

std::string encode_utf8(std::u32string_view code_points) {
    std::string out;
    out.reserve(code_points.size());
    // Tested while still unsigned, since a large value could turn negative in UChar32.
    for (char32_t c : code_points)
        append_utf8(out, c > 0x10ffff ? 0xfffd : static_cast<UChar32>(c));
    return out;
}

std::size_t utf16_length(std::string_view text) {
    std::size_t units = 0;
    for_each_code_point(text, IllFormed::as_replacement, [&](UChar32 c, std::size_t, std::size_t) {
        // One unit up to U+FFFF and two above: "a😀" is 5 bytes, 2 code points and 3 units.
        units += U16_LENGTH(c);
        return true;
    });
    return units;
}

std::vector<std::string> split_words(std::string_view text) {
    std::vector<std::string> words;
    std::u32string current;
    for (char32_t code_point : decode_utf8(text)) {
        if (is_white_space(code_point)) {
            // `current` is empty at leading white space and within a run of it, so no empty word
            // is stored.
            if (!current.empty())
                words.push_back(encode_utf8(current));
            current.clear();
        } else {
            current.push_back(code_point);
        }
    }
    if (!current.empty())
        words.push_back(encode_utf8(current));
    return words;
}

std::string collapse_white_space(std::string_view text) {
    std::string collapsed;
    for (const std::string& word : split_words(text)) {
        // Words are never empty, so an empty `collapsed` means the first word. " a \t b " becomes
        // "a b".
        if (!collapsed.empty())
            collapsed.push_back(' ');
        collapsed += word;
    }
    return collapsed;
}

// Counts code points, not what a reader sees as one character: "e" with a combining accent counts
// 2. Each ill-formed subsequence counts 1.
std::size_t character_count(std::string_view text) { return decode_utf8(text).size(); }

}  // namespace tovik::support
