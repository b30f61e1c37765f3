// The matching form of texts, the stem of a word and the one-line excerpt.

#include <gtest/gtest.h>

#include <string>

#include "facts/match_text.h"
#include "support/text.h"

namespace tovik::facts {
namespace {

TEST(MatchText, FoldsToOneSpacedLowerCaseWordSequence) {
    struct Case {
        const char* text;
        const char* folded;
    } cases[] = {
        {"Café  Déjà-Vu!", "cafe deja vu"},
        {"$1,299.99", "$1 299 99"},
        {"TOTAL: 40%", "total 40"},
        {"ÆSIR Ørsted", "æsir ørsted"},
        {"½ off", "½ off"},
        {"--", ""},
        {"", ""},
        {"\xC4\xB0stanbul", "i\xCC\x87stanbul"},  // U+0130 lowers to i and a combining dot, written as they come
        {"Ā ő Ąb", "ā ő ąb"},                     // outside Latin-1 no letter loses its diacritic
        {"  tab\tand\nline  ", "tab and line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(normalize_match_text(c.text), c.folded);
    }
}

TEST(MatchText, StemsRemoveOneEndingByByteLength) {
    struct Case {
        const char* word;
        const char* stem;
    } cases[] = {
        {"bus", "bus"},       {"this", "thi"},       {"used", "used"},  {"ties", "tie"},
        {"companies", "company"}, {"going", "going"}, {"making", "mak"}, {"repeatedly", "repeat"},
        {"needed", "need"},   {"quickly", "quick"},  {"boxes", "box"},  {"glass", "glas"},
        {"  cars  ", "car"},  {"caf\xC3\xA9s", "caf\xC3\xA9"},  // five letters, six bytes: the s rule
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(stem_match_word(c.word), c.stem);
    }
}

TEST(MatchText, ExcerptsCountCharactersAndCutWithAnEllipsis) {
    const std::string ten = "abcde fghi";
    EXPECT_EQ(compact_excerpt(ten, 10), ten);
    EXPECT_EQ(compact_excerpt(ten + "j", 10), ten + "…");
    EXPECT_EQ(compact_excerpt("abcde fghij", 6), "abcde…");  // the space before the cut is trimmed
    EXPECT_EQ(compact_excerpt("one\n  two\r\nthree ", 100), "one two three");
    std::string accented;
    for (int i = 0; i < 140; ++i)
        accented += "é";
    const std::string cut = compact_excerpt(accented, 130);
    EXPECT_EQ(support::character_count(cut), 131u);
    EXPECT_TRUE(cut.ends_with("é…"));
}

}  // namespace
}  // namespace tovik::facts
