/*
 * Runs tables of form text and name/value pairs through the parser and the serializer, then checks
 * the percent encoder and decoder by themselves. The form functions also split pairs, swap spaces
 * with plus signs and repair UTF-8, while `percent_encode` and `percent_decode` are given one text
 * and no pairs. One test joins both directions and expects the pairs it began with. The tests keep
 * no state between them, so they can run in any order.
 */
#include "support/form_urlencoded.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovik::support {
namespace {

constexpr const char* k_replacement = "\xEF\xBF\xBD";

TEST(FormUrlencoded, ParsesPairs) {
    struct Case {
        const char* name;
        std::string input;
        std::vector<FormPair> pairs;
    };
    // A string rather than a pointer, so that rows can join replacements with `+`.
    const std::string fffd = k_replacement;
    // Splitting comes before decoding: `a%26b=c%3Dd` is one pair, because its encoded `&` and `=`
    // appear only afterwards. In `%%41` the first `%` has no two hex digits after it and stays,
    // and reading goes on at the next character, which gives `%A`. Ill-formed UTF-8 gets one
    // U+FFFD for each longest valid beginning: E2 82 could still have become a character and gives
    // one, C0 AF gives two as C0 can begin nothing, and ED A0 80 gives three as ED cannot be
    // followed by A0.
    const std::vector<Case> cases = {
        {"empty text", "", {}},
        {"two pairs", "a=1&b=2", {{"a", "1"}, {"b", "2"}}},
        {"empty pieces skipped", "&&a=1&&&b=&", {{"a", "1"}, {"b", ""}}},
        {"no equals sign", "flag", {{"flag", ""}}},
        {"empty name", "=x", {{"", "x"}}},
        {"only the first equals splits", "a=b=c", {{"a", "b=c"}}},
        {"plus is a space", "a+b=c+d", {{"a b", "c d"}}},
        {"encoded plus stays a plus", "%2B=%20%2b", {{"+", " +"}}},
        {"bad percent sequences stay", "a=%zz&b=%4&c=%&d=%%41", {{"a", "%zz"}, {"b", "%4"}, {"c", "%"}, {"d", "%A"}}},
        {"repeated names in order", "x=1&y=2&x=3&x=4", {{"x", "1"}, {"y", "2"}, {"x", "3"}, {"x", "4"}}},
        {"encoded separators", "a%26b=c%3Dd", {{"a&b", "c=d"}}},
        {"UTF-8", "n=%C3%A9%E2%82%AC&%F0%9F%98%80=\xC3\xBC", {{"n", "\xC3\xA9\xE2\x82\xAC"}, {"\xF0\x9F\x98\x80", "\xC3\xBC"}}},
        {"lone continuation byte", "n=%80", {{"n", fffd}}},
        {"invalid lead byte", "n=%FFx", {{"n", fffd + "x"}}},
        {"truncated sequence is one replacement", "n=%E2%82", {{"n", fffd}}},
        {"overlong form", "n=%C0%AF", {{"n", fffd + fffd}}},
        {"surrogate code point", "n=%ED%A0%80", {{"n", fffd + fffd + fffd}}},
        {"invalid raw bytes", "n=\xE2\x28", {{"n", fffd + "("}}},
        {"null byte kept", "n=%00", {{"n", std::string(1, '\0')}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_form_urlencoded(c.input), c.pairs);
    }
}

TEST(FormUrlencoded, SerializesPairs) {
    struct Case {
        const char* name;
        std::vector<FormPair> pairs;
        std::string text;
    };
    // A pair always writes its equals sign, so an empty pair gives `=` while no pairs give empty
    // text. The byte FF is first replaced by U+FFFD, whose three bytes are then encoded as
    // `%EF%BF%BD`.
    const std::vector<Case> cases = {
        {"nothing", {}, ""},
        {"empty pair", {{"", ""}}, "="},
        {"space and separators", {{"a b", "c&d=e"}}, "a+b=c%26d%3De"},
        {"unreserved bytes stay", {{"*-._", "azAZ09"}}, "*-._=azAZ09"},
        {"other marks are encoded", {{"~!'()", "+/?#%"}}, "%7E%21%27%28%29=%2B%2F%3F%23%25"},
        {"UTF-8", {{"\xC3\xA9", "\xE2\x82\xAC"}}, "%C3%A9=%E2%82%AC"},
        {"invalid UTF-8 becomes U+FFFD", {{"\xFF", "a"}}, "%EF%BF%BD=a"},
        {"repeated names", {{"a", "1"}, {"a", "2"}}, "a=1&a=2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(serialize_form_urlencoded(c.pairs), c.text);
    }
}

TEST(FormUrlencoded, SerializedPairsReadBack) {
    // Each pair holds something that a missed escape would change on the way back: the name `%41`
    // must be written `%2541`, or it would return as `A`, and `1+1=2` must be written `1%2B1%3D2`.
    // The two pairs named `x` show that order and duplicates survive.
    const std::vector<FormPair> pairs = {
        {"a b", "1+1=2"}, {"", "&"}, {"%41", "\xE2\x82\xAC \t\n"}, {"x", ""}, {"x", "%"}};
    EXPECT_EQ(parse_form_urlencoded(serialize_form_urlencoded(pairs)), pairs);
}

TEST(PercentEncoding, SetsDifferWhereTheStandardSays) {
    // The 33 printable ASCII characters that are neither letters nor digits, in code order, so
    // each expected text below can be compared with it position by position.
    const std::string all_ascii_marks = " !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";
    struct Case {
        PercentEncodeSet set;
        const char* encoded;
    };
    // From `query` down each set adds to the one before: `special_query` adds the apostrophe,
    // while `path` starts from `query` and adds the question mark, backtick and braces. `fragment`
    // stands apart, encoding the backtick but not `#`. Only the last two sets encode `%` itself,
    // so text encoded with the others cannot be decoded back without doubt. A space is `%20` even
    // in `form_urlencoded`; the plus sign comes from the serializer.
    const std::vector<Case> cases = {
        {PercentEncodeSet::c0_control, " !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~"},
        {PercentEncodeSet::fragment, "%20!%22#$%&'()*+,-./:;%3C=%3E?@[\\]^_%60{|}~"},
        {PercentEncodeSet::query, "%20!%22%23$%&'()*+,-./:;%3C=%3E?@[\\]^_`{|}~"},
        {PercentEncodeSet::special_query, "%20!%22%23$%&%27()*+,-./:;%3C=%3E?@[\\]^_`{|}~"},
        {PercentEncodeSet::path, "%20!%22%23$%&'()*+,-./:;%3C=%3E%3F@[\\]^_%60%7B|%7D~"},
        {PercentEncodeSet::userinfo,
         "%20!%22%23$%&'()*+,-.%2F%3A%3B%3C%3D%3E%3F%40%5B%5C%5D%5E_%60%7B%7C%7D~"},
        {PercentEncodeSet::component,
         "%20!%22%23%24%25%26'()*%2B%2C-.%2F%3A%3B%3C%3D%3E%3F%40%5B%5C%5D%5E_%60%7B%7C%7D~"},
        {PercentEncodeSet::form_urlencoded,
         "%20%21%22%23%24%25%26%27%28%29*%2B%2C-.%2F%3A%3B%3C%3D%3E%3F%40%5B%5C%5D%5E_%60%7B%7C%7D%7E"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoded);
        EXPECT_EQ(percent_encode(all_ascii_marks, c.set), c.encoded);
        // Controls, DEL and every byte of a non-ASCII character are in every set.
        EXPECT_EQ(percent_encode(std::string("\x01\x1F\x7F\xC3\xA9", 5), c.set),
                  "%01%1F%7F%C3%A9");
        // Built by length, since a literal passed as a C string would end at the null byte and
        // test empty text.
        EXPECT_EQ(percent_encode(std::string(1, '\0'), c.set), "%00");
    }
}

TEST(PercentEncoding, DecodingLeavesBadSequences) {
    // Of the tail `%%4%g0%`, no percent sign is followed by two hex digits, so all of it stays.
    EXPECT_EQ(percent_decode("%41%4a%4A%%4%g0%"), "AJJ%%4%g0%");
    // The result is raw bytes: FF is not replaced here, unlike in the form parser.
    EXPECT_EQ(percent_decode("%FF%00"), std::string("\xFF\0", 2));
    EXPECT_EQ(percent_decode("+"), "+");
}

TEST(PercentEncoding, ComponentEncodingMatchesEncodeUriComponent) {
    EXPECT_EQ(percent_encode_component("profile 1/a?b#c&d=e+f%g"),
              "profile%201%2Fa%3Fb%23c%26d%3De%2Bf%25g");
    // These marks are the ones JavaScript's `encodeURIComponent` leaves alone.
    EXPECT_EQ(percent_encode_component("A-z_0.9!~*'()"), "A-z_0.9!~*'()");
    EXPECT_EQ(percent_encode_component("\xC3\xA9\xFF"), "%C3%A9%EF%BF%BD");
}

}  // namespace
}  // namespace tovik::support
