/*
 * Checks the writer that turns strings, doubles and whole JSON values into compact text.
 * write_string and write_double append to a string the caller owns, while to_text returns the
 * finished text. The two exhaustive string tests build their expected text one byte at a time and
 * compare it with the writer's output. The last two tests start from parse(), so they depend on
 * the parser as well as the writer.
 */
#include <cmath>
#include <cstdio>
#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "json/writer.h"

namespace tovik::json {
namespace {

TEST(JsonWriter, EscapesOnlyQuotesBackslashesAndControls) {
    std::string out;
    write_string(out, "line\nquote\" back\\ slash/ \xc3\xa9 \x01 \x1f \b\f\r\t");
    EXPECT_EQ(out, "\"line\\nquote\\\" back\\\\ slash/ \xc3\xa9 \\u0001 \\u001f \\b\\f\\r\\t\"");
}

// The writer skips plain text eight bytes at a time: every byte that needs an escape is
// found wherever it falls in a word, next to UTF-8 bytes and bytes just above the escaped
// ranges, in texts around the word size, and written as the byte-wise form writes it.
TEST(JsonWriter, FindsEveryEscapedByteAtAnyPositionOfAWord) {
    // Knows only the six special bytes looped over below. Another special byte needs its own case
    // here, or the test would expect it unescaped.
    const auto escaped_by_hand = [](char c) -> std::string {
        switch (c) {
        case '"': return "\\\"";
        case '\\': return "\\\\";
        case '\n': return "\\n";
        case '\t': return "\\t";
        case '\x01': return "\\u0001";
        case '\x1f': return "\\u001f";
        default: return std::string(1, c);
        }
    };
    // The neighbours matter: "!" and "#" lie on either side of the quote, "[" and "]" on either
    // side of the backslash, and the space just above the control bytes. The byte 0xff is not
    // valid UTF-8 and is still expected unchanged.
    const std::string fillers[] = {"a", "\xc3\xa9", " ", "!", "#", "[", "]", "\x7f", "\xff"};
    for (char special : {'"', '\\', '\n', '\t', '\x01', '\x1f'})
        for (const std::string& filler : fillers)
            for (size_t length = 1; length <= 19; ++length)
                for (size_t at = 0; at < length; ++at) {
                    std::string text, expected = "\"";
                    // The length counts pieces, not bytes: 19 pieces with the two-byte filler make
                    // 18 * 2 + 1 = 37 bytes.
                    for (size_t i = 0; i < length; ++i) {
                        text += i == at ? std::string(1, special) : filler;
                        expected += i == at ? escaped_by_hand(special) : filler;
                    }
                    expected += '"';
                    // The text already in the buffer must survive, which shows that the writer
                    // appends.
                    std::string out = "before";
                    write_string(out, text);
                    ASSERT_EQ(out, "before" + expected) << "length " << length << " at " << at;
                }
    // Forty plain bytes are five full words without an escape, followed by a two-byte tail.
    std::string plain;
    write_string(plain, std::string(40, 'x') + "\xc3\xa9");
    EXPECT_EQ(plain, "\"" + std::string(40, 'x') + "\xc3\xa9\"");
}

// A long text dense with escapes is written in slices: every byte value, in a text that
// crosses several slices at every offset, is written as the byte-wise form writes it.
TEST(JsonWriter, WritesLongTextsDenseWithEscapesAsTheByteWiseForm) {
    const auto by_hand = [](std::string_view text) {
        std::string out = "\"";
        char escaped[8];
        // The bytes must be unsigned here: where char is signed, those from 0x80 up would be
        // negative and pass the test for control bytes.
        for (unsigned char c : text) {
            switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (c < 0x20) {
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    out += escaped;
                } else {
                    out += static_cast<char>(c);
                }
            }
        }
        return out + '"';
    };
    std::string every_byte;
    // The counter is an int because a byte-sized one could never reach 256 and end the loop.
    for (int c = 0; c < 256; ++c)
        every_byte += static_cast<char>(c);
    for (size_t lead = 0; lead < 9; ++lead) {
        SCOPED_TRACE(lead);
        std::string text(lead, 'a');
        // Each pass adds 290 bytes, 256 byte values and 34 of JSON text, so the target of 12,388
        // takes 43 passes.
        while (text.size() < 3 * 4096 + 100)
            text += every_byte + R"({"id":"plan-step","label":"Step"},)";
        std::string out = "before";
        write_string(out, text);
        ASSERT_EQ(out, "before" + by_hand(text));
    }
}

TEST(JsonWriter, WritesDoublesInShortestRoundTripForm) {
    struct Case {
        double value;
        const char* text;
    };
    // Whole numbers keep ".0" so that they read back as floats. The exponent form starts at 1e16
    // on the large side and is used for 1e-6 on the small side, while 1e15 and 0.00001 are written
    // out. Negative zero keeps its sign, and infinity becomes null because JSON has no number for
    // it.
    const Case cases[] = {
        {1.0, "1.0"},           {0.1, "0.1"},
        {-2.5, "-2.5"},         {1e15, "1000000000000000.0"},
        {1e16, "1e16"},         {1.5e300, "1.5e300"},
        {0.00001, "0.00001"},   {1e-6, "1e-6"},
        {1.5e-7, "1.5e-7"},     {123456.789, "123456.789"},
        {-0.0, "-0.0"},         {0.0, "0.0"},
        {std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string out;
        write_double(out, c.value);
        EXPECT_EQ(out, c.text);
    }
}

TEST(JsonWriter, WritesCompactTextWithSortedKeys) {
    auto value = parse(R"({ "b": [1, -2, 3.0, true, null], "a": {"y": "z", "x": {}} })");
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(to_text(*value), R"({"a":{"x":{},"y":"z"},"b":[1,-2,3.0,true,null]})");
}

TEST(JsonWriter, RoundTripsItsOwnOutput) {
    const char* text = R"({"big":18446744073709551615,"neg":-9223372036854775808,"s":"\u0000é"})";
    auto value = parse(text);
    ASSERT_TRUE(value.has_value());
    std::string written = to_text(*value);
    EXPECT_EQ(written, R"({"big":18446744073709551615,"neg":-9223372036854775808,"s":"\u0000é"})");
    EXPECT_EQ(to_text(parse(written).value()), written);
}

}  // namespace
}  // namespace tovik::json
