#pragma once
// The form of a text in which characters that read like plain ones are those plain ones,
// for tests of phrases that a look-alike character must not defeat. Pure, any thread.

#include <string>
#include <string_view>

namespace tovik::support {

// The confusable skeleton (UTS #39, ICU's `uspoof_getSkeleton`) of `text` lower-cased as
// `to_lowercase` does, so that two texts that read alike have the same form: apostrophe
// look-alikes (’ ‘ ʼ ′ ´ `) become "'", Cyrillic and Greek letters that look like Latin
// ones become those ("і" as "i"; "Т", whose small form looks like no Latin letter, as "t"),
// full-width and compatibility forms their plain forms; accents and other combining marks
// are left out, invisible characters (zero-width space and joiner, soft hyphen, the other
// default-ignorable code points) too, and every run of white space is one space.
// Ill-formed UTF-8 reads as U+FFFD. The skeleton writes some plain letters as others that
// look like them ("m" as "rn"), so a phrase is looked for by its own fold, never as it is
// written: `contains_look_alike`. The result is for comparing, never for showing.
std::string fold_look_alikes(std::string_view text);

// Whether `folded`, a text's `fold_look_alikes` form, holds `phrase` or any look-alike of it.
bool contains_look_alike(std::string_view folded, std::string_view phrase);

}  // namespace tovik::support
