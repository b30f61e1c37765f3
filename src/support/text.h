#pragma once
// Helpers over UTF-8 text (std::string): the Unicode ones computed with ICU (trimming,
// blankness, lower-casing, character classes, UTF-16 length and UTF-8 validity) and the few
// that look at ASCII bytes only.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tovik::support {

// Code points with the White_Space property: tab to carriage return, space, U+0085,
// U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
bool is_white_space(char32_t code_point);

// The part of `text` between leading and trailing white space (a view into `text`,
// which must outlive it). Bytes that are not valid UTF-8 are not white space: they end
// the trimming and stay in the result unchanged.
std::string_view trim_white_space(std::string_view text);

// Whether `text` is empty or holds only white space as above, so that trimming it leaves
// nothing. Bytes that are not valid UTF-8 are not white space.
bool is_blank(std::string_view text);
bool is_blank(std::u32string_view code_points);

// Whether `text` is empty or holds only the six ASCII spaces of the C locale: space, tab,
// line feed, vertical tab, form feed and carriage return. Other white space, such as
// U+00A0, makes the text not blank.
bool is_ascii_blank(std::string_view text);

// Whether every byte is a tab or a visible ASCII character (space to "~"): the bytes a
// header value from a server may hold before it is used.
bool is_visible_ascii_or_tab(std::string_view text);

// Whether `text` is empty or holds only the four characters JSON allows between tokens:
// space, tab, line feed and carriage return. A form feed or vertical tab is not blank here.
bool is_json_blank(std::string_view text);

// `text` between curly double quotes (U+201C and U+201D), as sentences name a title.
std::string curly_quoted(std::string_view text);

// `text` with the ASCII capitals A to Z lowered and every other byte unchanged.
std::string ascii_lowercase(std::string_view text);
// The byte `c` lowered when it is an ASCII capital, else unchanged.
char ascii_lowercase(char c);

// Whether `a` and `b` have the same bytes once ASCII capitals are lowered in both.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// ASCII classes of one byte: the digits 0 to 9, and those digits with the letters a to z
// and A to Z. No other byte is in them, whatever the locale.
bool is_ascii_digit(char c);
bool is_ascii_alphanumeric(char c);

// Full Unicode lower-casing with the root locale (language-neutral): a final capital
// sigma becomes "ς", "İ" becomes "i" followed by U+0307, and so on. Invalid UTF-8
// sequences become U+FFFD first. Requires: text shorter than 2 GiB.
std::string to_lowercase(std::string_view text);

// `text` with its first code point replaced by that code point's full upper-case form
// with the root locale ("ß" becomes "SS") and the rest unchanged. Text that does not
// start with a valid UTF-8 sequence is answered unchanged.
std::string uppercase_first_character(std::string_view text);

// Character classes by their Unicode properties: alphabetic is the Alphabetic property;
// numeric is the general categories Nd, Nl and No (so "٣", "Ⅻ" and "½" are numeric);
// alphanumeric is either. Values that are not code points are in no class.
bool is_alphabetic(char32_t code_point);
bool is_numeric(char32_t code_point);
bool is_alphanumeric(char32_t code_point);
// Letters with the Uppercase property ("A", "É", "Ω", but also "Ⅻ").
bool is_uppercase(char32_t code_point);

// Whether `text` is well-formed UTF-8 (no surrogates, no overlong forms, nothing above
// U+10FFFF).
bool is_valid_utf8(std::string_view text);

// `text` with each maximal ill-formed subsequence replaced by one U+FFFD, as the
// Unicode standard recommends and the WHATWG encoding standard's UTF-8 decoder does.
std::string to_valid_utf8(std::string_view text);

// The code points of `text`, ill-formed subsequences read as U+FFFD as above.
std::u32string decode_utf8(std::string_view text);

// UTF-8 of the code points; a surrogate or a value above U+10FFFF becomes U+FFFD.
std::string encode_utf8(std::u32string_view code_points);

// The number of UTF-16 code units `text` occupies (a code point outside the Basic
// Multilingual Plane counts two), reading ill-formed subsequences as U+FFFD.
std::size_t utf16_length(std::string_view text);

// The non-empty pieces of `text` between white space (as `is_white_space`), in order.
std::vector<std::string> split_words(std::string_view text);

// The pieces of `split_words` joined with one space: `text` on one line, without white
// space at its ends or more than one space in a row.
std::string collapse_white_space(std::string_view text);

// The number of Unicode scalar values of `text`, ill-formed subsequences counted as one
// U+FFFD each.
std::size_t character_count(std::string_view text);

}  // namespace tovik::support
