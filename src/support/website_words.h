#pragma once
// Text that a website chose (a sign-in realm, a file name, a media type, a reason phrase, a
// page title, a header's value) made fit to stand inside a person's sentence: on one line,
// without the characters that would hide or reorder what the person reads, and bounded.
// Every sentence and view that repeats such text takes it through here, so that the store
// and the window hold the same words.

#include <cstddef>
#include <string>
#include <string_view>

namespace tovik::support {

// How many characters of a website's text a sentence repeats.
inline constexpr std::size_t k_website_words_limit = 120;

// `text` with every control character (C0, DEL, C1) and every other white space taken as
// a space, runs of spaces made one and the ends trimmed; direction controls (U+061C,
// U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069) and invisible marks (U+200B,
// U+2060, U+FEFF) dropped; ill-formed UTF-8 read as U+FFFD. A result longer than `limit`
// characters (Unicode scalar values) keeps its first `limit` - 1, never parting a
// character from the marks that follow it, and ends with "…". Requires: limit >= 1.
std::string website_words(std::string_view text, std::size_t limit = k_website_words_limit);

}  // namespace tovik::support
