#pragma once
// The text forms on which every comparison of generated copy with the user's approved
// material rests: the folded word sequence, the crude English stem of one word and the
// one-line excerpt that findings quote. Pure, any thread; none of them fails.

#include <cstddef>
#include <string>
#include <string_view>

namespace tovik::facts {

// The folded word sequence of `text`: alphanumeric characters (Unicode Alphabetic, or the
// numeric categories Nd, Nl and No) and "$" are kept and lower-cased with the full Unicode
// mapping, the accented lower-case letters of Latin-1 lose their accent (à to a, ç to c,
// ñ to n ...; æ, ð, ø, þ and ß stay), every other character separates words; the words are
// joined with one space, without leading or trailing space. Characters that lower-casing
// produces are written even when they are not alphanumeric themselves (U+0130 gives "i"
// and U+0307).
std::string normalize_match_text(std::string_view text);

// The stem of one word (trimmed of white space first), by byte length: 3 bytes or fewer
// unchanged; 4 bytes lose a final "s"; 5 or more lose the first matching ending of "ies"
// (becomes "y"), "ing" (6 bytes or more), "edly" (7 or more), "ed", "ly", "es", "s".
// Only one ending is removed. Case-sensitive: callers pass folded words.
std::string stem_match_word(std::string_view word);

// `text` on one line (its white-space runs collapsed to one space, none at the ends); cut
// to its first `limit` characters, trailing white space trimmed and "…" appended when it
// is longer, so the result has at most `limit` + 1 characters.
std::string compact_excerpt(std::string_view text, std::size_t limit);

}  // namespace tovik::facts
