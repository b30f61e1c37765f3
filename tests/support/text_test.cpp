/*
 * Checks the text helpers for trimming, blankness, letter case, character classes and the repair
 * of ill-formed UTF-8. Some of them treat text as bytes and touch ASCII only, others decode it and
 * follow Unicode, and the tables hold inputs on which the two kinds would differ. Ill-formed bytes
 * are kept by trimming but become U+FFFD in lowercasing, decoding and `to_valid_utf8`. The tests
 * share no state.
 */
#include "support/text.h"

#include <gtest/gtest.h>

#include <string>

namespace tovik::support {
namespace {

TEST(Text, TrimsUnicodeWhiteSpaceOnly) {
    struct Case {
        const char* name;
        std::string text;
        std::string trimmed;
    };
    // White space outside ASCII takes two or three bytes (U+00A0 is C2 A0), so trimming must
    // remove whole characters. U+200B and U+FEFF look like spaces but lack Unicode's White_Space
    // property, and they also shield the space behind them. In the last row only the outer spaces
    // go: the stray bytes are neither removed nor replaced.
    const Case cases[] = {
        {"no-break space and ideographic space", "\u00a0 a b\u3000", "a b"},
        {"ASCII controls and next line", "\t\n\v\f\r x \u0085", "x"},
        {"separators and narrow spaces", "\u2028\u2029\u202f\u205f\u1680x\u2000\u200a", "x"},
        {"zero width space is not white space", "\u200b x", "\u200b x"},
        {"byte order mark is not white space", "\ufeffx", "\ufeffx"},
        {"inner white space stays", "a\u00a0\u3000b", "a\u00a0\u3000b"},
        {"only white space", " \u3000\t", ""},
        {"empty", "", ""},
        {"invalid bytes stay", " \xff \xc3 ", "\xff \xc3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(trim_white_space(c.text), c.trimmed);
    }
}

// The three blankness tests differ only in which characters count as space; a caller that
// picked the wrong one would accept or refuse a different text, so each row tells them apart.
TEST(Text, TellsBlankTextBySetOfSpaces) {
    struct Case {
        const char* name;
        std::string text;
        bool blank;
        bool ascii_blank;
        // The narrowest set: space, tab, line feed and carriage return, the only white space JSON
        // allows. `ascii_blank` adds form feed and vertical tab, and `blank` adds the rest of
        // Unicode's white space.
        bool json_blank;
    };
    // Empty text is blank by all three tests. The lone byte A0 is only the second half of an
    // encoded no-break space, so it must not count as one.
    const Case cases[] = {
        {"empty", "", true, true, true},
        {"space tab line feed carriage return", " \t\n\r", true, true, true},
        {"form feed", "\f", true, true, false},
        {"vertical tab", "\v", true, true, false},
        {"no-break space", "\u00a0", true, false, false},
        {"ideographic space and next line", "\u3000\u0085", true, false, false},
        {"zero width space", "\u200b", false, false, false},
        {"a letter among spaces", " \ta\n", false, false, false},
        {"a NUL byte", std::string(1, '\0'), false, false, false},
        {"invalid UTF-8", "\xa0", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_blank(c.text), c.blank);
        // Decoding turns ill-formed bytes into U+FFFD, which is not white space, so decoded text
        // can be blank only if its bytes were valid.
        EXPECT_EQ(is_blank(decode_utf8(c.text)), c.blank && is_valid_utf8(c.text));
        EXPECT_EQ(is_ascii_blank(c.text), c.ascii_blank);
        EXPECT_EQ(is_json_blank(c.text), c.json_blank);
    }
}

TEST(Text, FoldsAsciiCapitalsOnly) {
    EXPECT_EQ(ascii_lowercase("AZaz@[`{ ÀÉ"), "azaz@[`{ ÀÉ");
    EXPECT_EQ(ascii_lowercase('Q'), 'q');
    // C3 is the first byte of letters such as À; changing it would break the character.
    EXPECT_EQ(ascii_lowercase('\xc3'), '\xc3');
    struct Case {
        const char* name;
        std::string a;
        std::string b;
        bool equal;
    };
    // Capitals and small letters lie 0x20 apart, and so do `@` and the backtick, or `[` and `{`. A
    // comparison that ignored that bit without checking for a letter would call the fourth row
    // equal.
    const Case cases[] = {
        {"letter case", "InFinity", "infinITY", true},
        {"percent escapes", "%2E%2e", "%2e%2E", true},
        {"non-ASCII capitals stay distinct", "À", "à", false},
        {"neighbours of the capitals", "@[", "`{", false},
        {"lengths differ", "nan", "nan ", false},
        {"both empty", "", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(equals_ignoring_ascii_case(c.a, c.b), c.equal);
    }
    // Covers every value a `char` can hold, including those that are negative where `char` is
    // signed. The counter is an `int`, since an 8-bit one could never reach 256 and end the loop.
    for (int byte = 0; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        SCOPED_TRACE(byte);
        EXPECT_EQ(is_ascii_digit(c), byte >= '0' && byte <= '9');
        EXPECT_EQ(is_ascii_alphanumeric(c), is_ascii_digit(c) || (byte >= 'a' && byte <= 'z') ||
                                                (byte >= 'A' && byte <= 'Z'));
    }
}

TEST(Text, LowercasesWithFullRootMappings) {
    struct Case {
        const char* name;
        std::string text;
        std::string lower;
    };
    // A capital sigma becomes ς at the end of a word and σ elsewhere, so the mapping depends on
    // its neighbours. The result can differ in length: İ takes two bytes and becomes `i` with a
    // combining dot, three bytes, while capital sharp s shrinks from three to two. The last row's
    // literals are split because `\xffA` would be read as a single hex escape.
    const Case cases[] = {
        {"final sigma", "ΣΑΣ", "σας"},
        {"sigma by position in words", "ΑΣ ΣΑ", "ας σα"},
        {"dotted capital I expands", "İ", "i\u0307"},
        {"capital I is not Turkish", "I", "i"},
        {"capital sharp s", "\u1e9e", "ß"},
        {"titlecase digraph", "\u01c4\u01c5", "\u01c6\u01c6"},
        {"accents and ASCII", "ÀÉÎ ABC xyz 123", "àéî abc xyz 123"},
        {"invalid bytes become replacement", "\xff" "A", "\ufffd" "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(to_lowercase(c.text), c.lower);
    }
}

TEST(Text, ClassifiesCodePointsLikeRustChars) {
    struct Case {
        const char* name;
        char32_t code_point;
        bool alphabetic;
        bool numeric;
    };
    // Alphabetic follows Unicode's property of that name, and numeric covers the categories Nd, Nl
    // and No. The two overlap: roman twelve is both, so neither may be worked out as the opposite
    // of the other. The last value is written as a number because no character literal can name a
    // code point above U+10FFFF.
    const Case cases[] = {
        {"ASCII letter", U'a', true, false},
        {"ASCII digit", U'5', false, true},
        {"Arabic-Indic three", U'\u0663', false, true},
        {"Devanagari five", U'\u096b', false, true},
        {"one half (No)", U'\u00bd', false, true},
        {"superscript two (No)", U'\u00b2', false, true},
        {"roman twelve (Nl, Alphabetic)", U'\u216b', true, true},
        {"ideographic zero (Nl, Alphabetic)", U'\u3007', true, true},
        {"combining ypogegrammeni (Mn, Alphabetic)", U'\u0345', true, false},
        {"feminine ordinal (Lo)", U'\u00aa', true, false},
        {"CJK ideograph", U'\u4e2d', true, false},
        {"sharp s", U'ß', true, false},
        {"underscore", U'_', false, false},
        {"no-break space", U'\u00a0', false, false},
        {"emoji", U'\U0001f600', false, false},
        {"beyond Unicode", char32_t{0x110000}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_alphabetic(c.code_point), c.alphabetic);
        EXPECT_EQ(is_numeric(c.code_point), c.numeric);
        EXPECT_EQ(is_alphanumeric(c.code_point), c.alphabetic || c.numeric);
    }
}

TEST(Text, ReplacesEachMaximalIllFormedSubsequence) {
    struct Case {
        const char* name;
        std::string text;
        bool valid;
        std::string lossy;
        // Counted after replacement, in UTF-16 code units rather than bytes: `a😀b` gives 1 + 2 + 1
        // = 4.
        std::size_t utf16_units;
    };
    // A sequence cut short counts once, as in F0 9F 98 before `x`, but bytes that could never have
    // formed a character count one by one: F4 allows at most 8F after it, so F4 90 80 80 gives
    // four replacements. The last three rows place the non-ASCII bytes around the eighth byte,
    // where a scan taking eight bytes at a time would have to hand over correctly; in the first of
    // them C3 is the eighth byte and A9 the ninth.
    const Case cases[] = {
        {"ASCII", "abc", true, "abc", 3},
        {"empty", "", true, "", 0},
        {"two and three byte forms", "é中", true, "é中", 2},
        {"astral code point counts two units", "a😀b", true, "a😀b", 4},
        {"noncharacter is well formed", "\xef\xbf\xbf", true, "\xef\xbf\xbf", 1},
        {"stray byte", "a\xff" "b", false, "a\ufffd" "b", 3},
        {"overlong slash", "\xc0\xaf", false, "\ufffd\ufffd", 2},
        {"encoded surrogate", "\xed\xa0\x80", false, "\ufffd\ufffd\ufffd", 3},
        {"above U+10FFFF", "\xf4\x90\x80\x80", false, "\ufffd\ufffd\ufffd\ufffd", 4},
        {"truncated four-byte form", "\xf0\x9f\x98" "x", false, "\ufffd" "x", 2},
        {"two-byte form across the first eight bytes", "abcdefg\xc3\xa9", true, "abcdefg\xc3\xa9", 8},
        {"stray byte after a long ASCII run", "abcdefghij\xff" "k", false, "abcdefghij\ufffd" "k", 12},
        {"truncated form after eight ASCII bytes", "abcdefgh\xc3", false, "abcdefgh\ufffd", 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_valid_utf8(c.text), c.valid);
        EXPECT_EQ(to_valid_utf8(c.text), c.lossy);
        EXPECT_EQ(utf16_length(c.text), c.utf16_units);
        // Decoding already makes the replacements, so going through code points must give the same
        // text as `to_valid_utf8`.
        EXPECT_EQ(encode_utf8(decode_utf8(c.text)), c.lossy);
    }
}

TEST(Text, EncodesOnlyScalarValues) {
    EXPECT_EQ(decode_utf8("a\xff😀"), std::u32string(U"a\ufffd\U0001f600"));
    EXPECT_EQ(encode_utf8(U"a\U0001f600"), "a😀");
    // The first and last surrogates, the first value past Unicode and the largest 32-bit value.
    // Each becomes one U+FFFD, so the output is always valid UTF-8.
    const char32_t not_scalars[] = {0xd800, 0xdfff, 0x110000, 0xffffffff};
    // The length is passed because the array has no terminating zero.
    EXPECT_EQ(encode_utf8(std::u32string_view(not_scalars, 4)), "\ufffd\ufffd\ufffd\ufffd");
}

}  // namespace
}  // namespace tovik::support
