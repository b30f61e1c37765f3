#pragma once
// The form of a text in which characters that read like plain ones are those plain ones,
// for tests of phrases that a typographic character must not defeat. Pure, any thread.

#include <string>
#include <string_view>

namespace tovik::support {

// `text` lower-cased as `to_lowercase` does, after the characters that read like plain
// ones are written as those: compatibility and full-width forms as their NFKC forms
// ("Ｉ＇ｌｌ" as "I'll"), the apostrophe's look-alikes (’ ‘ ‛ ʼ ʹ ′ ´ `) as "'", every
// white space as one space, and invisible characters (zero-width space and joiner, soft
// hyphen, the other default-ignorable code points) left out. Ill-formed UTF-8 reads as
// U+FFFD. The result is for comparing, never for showing.
std::string fold_look_alikes(std::string_view text);

}  // namespace tovik::support
