#include "facts/match_text.h"

#include "support/text.h"

namespace tovik::facts {

namespace {

// The accented lower-case letters of Latin-1 written as their base letter; every other
// character is written as it is, so no letter outside that range loses its diacritic.
char32_t folded_latin1(char32_t c) {
    if (c >= U'à' && c <= U'å')
        return U'a';
    if (c == U'ç')
        return U'c';
    if (c >= U'è' && c <= U'ë')
        return U'e';
    if (c >= U'ì' && c <= U'ï')
        return U'i';
    if (c == U'ñ')
        return U'n';
    if (c >= U'ò' && c <= U'ö')
        return U'o';
    if (c >= U'ù' && c <= U'ü')
        return U'u';
    if (c == U'ý' || c == U'ÿ')
        return U'y';
    return c;
}

}  // namespace

std::string normalize_match_text(std::string_view text) {
    // Taken characters are never white space, and neither is anything their lower-case
    // mapping gives, so the words can be joined while they are written: a separator is
    // kept only between two taken characters.
    std::u32string folded;
    folded.reserve(text.size());
    bool separator_pending = false;
    auto write = [&](char32_t c) {
        if (separator_pending && !folded.empty())
            folded.push_back(U' ');
        separator_pending = false;
        folded.push_back(folded_latin1(c));
    };
    for (char32_t c : support::decode_utf8(text)) {
        if (c < 0x80) {
            if ((c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9') || c == U'$')
                write(c);
            else if (c >= U'A' && c <= U'Z')
                write(c - U'A' + U'a');
            else
                separator_pending = true;
        } else if (support::is_alphanumeric(c)) {
            for (char32_t lowered : support::decode_utf8(support::to_lowercase(support::encode_utf8(std::u32string(1, c)))))
                write(lowered);
        } else {
            separator_pending = true;
        }
    }
    return support::encode_utf8(folded);
}

std::string stem_match_word(std::string_view word) {
    const std::string_view trimmed = support::trim_white_space(word);
    const std::size_t n = trimmed.size();
    auto without = [&](std::size_t count) { return std::string(trimmed.substr(0, n - count)); };
    if (n <= 3)
        return std::string(trimmed);
    if (n == 4)
        return trimmed.ends_with('s') ? without(1) : std::string(trimmed);
    if (trimmed.ends_with("ies"))
        return without(3) + "y";
    if (n >= 6 && trimmed.ends_with("ing"))
        return without(3);
    if (n >= 7 && trimmed.ends_with("edly"))
        return without(4);
    for (std::string_view ending : {"ed", "ly", "es", "s"})
        if (trimmed.ends_with(ending))
            return without(ending.size());
    return std::string(trimmed);
}

std::string compact_excerpt(std::string_view text, std::size_t limit) {
    std::string line = support::collapse_white_space(text);
    std::u32string characters = support::decode_utf8(line);
    if (characters.size() <= limit)
        return line;
    characters.resize(limit);
    // The collapsed line has single spaces between words only, so at most one space ends the cut.
    if (characters.back() == U' ')
        characters.pop_back();
    return support::encode_utf8(characters) + "…";
}

}  // namespace tovik::facts
