#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "json/text_reader.h"

namespace tovik::json {
namespace {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// The public JSON parsing corpus: y_ files must read, n_ files must fail, and each i_
// file's outcome is our decision, stated here.
TEST(JsonReader, FollowsTheParsingCorpus) {
    const std::filesystem::path folder = std::filesystem::path(TOVIK_TESTDATA_DIR) / "json/test_parsing";
    ASSERT_TRUE(std::filesystem::exists(folder)) << folder;

    // true = read, false = refused.
    const std::map<std::string, bool> implementation_defined = {
        {"i_number_double_huge_neg_exp.json", true},      // underflows to 0
        {"i_number_huge_exp.json", false},                // number out of range
        {"i_number_neg_int_huge_exp.json", false},        // number out of range
        {"i_number_pos_double_huge_exp.json", false},     // number out of range
        {"i_number_real_neg_overflow.json", false},       // number out of range
        {"i_number_real_pos_overflow.json", false},       // number out of range
        {"i_number_real_underflow.json", true},           // underflows to 0
        {"i_number_too_big_neg_int.json", true},          // becomes floating point
        {"i_number_too_big_pos_int.json", true},          // becomes floating point
        {"i_number_very_big_negative_int.json", true},    // becomes floating point
        {"i_object_key_lone_2nd_surrogate.json", false},  // lone surrogates are refused
        {"i_string_1st_surrogate_but_2nd_missing.json", false},
        {"i_string_1st_valid_surrogate_2nd_invalid.json", false},
        {"i_string_UTF-16LE_with_BOM.json", false},       // only UTF-8 text is read
        {"i_string_UTF-8_invalid_sequence.json", false},  // invalid UTF-8 is refused
        {"i_string_UTF8_surrogate_U+D800.json", false},
        {"i_string_incomplete_surrogate_and_escape_valid.json", false},
        {"i_string_incomplete_surrogate_pair.json", false},
        {"i_string_incomplete_surrogates_escape_valid.json", false},
        {"i_string_invalid_lonely_surrogate.json", false},
        {"i_string_invalid_surrogate.json", false},
        {"i_string_invalid_utf-8.json", false},
        {"i_string_inverted_surrogates_U+1D11E.json", false},
        {"i_string_iso_latin_1.json", false},
        {"i_string_lone_second_surrogate.json", false},
        {"i_string_lone_utf8_continuation_byte.json", false},
        {"i_string_not_in_unicode_range.json", false},
        {"i_string_overlong_sequence_2_bytes.json", false},
        {"i_string_overlong_sequence_6_bytes.json", false},
        {"i_string_overlong_sequence_6_bytes_null.json", false},
        {"i_string_truncated-utf-8.json", false},
        {"i_string_utf16BE_no_BOM.json", false},
        {"i_string_utf16LE_no_BOM.json", false},
        {"i_structure_500_nested_arrays.json", false},    // recursion limit exceeded
        {"i_structure_UTF-8_BOM_empty_object.json", false},  // a byte-order mark is not JSON
    };

    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        auto result = parse(read_file(entry.path()));
        ++files;
        switch (name[0]) {
        case 'y': EXPECT_TRUE(result.has_value()) << result.error(); break;
        case 'n': EXPECT_FALSE(result.has_value()); break;
        case 'i': {
            auto decision = implementation_defined.find(name);
            ASSERT_NE(decision, implementation_defined.end()) << "no decision for " << name;
            EXPECT_EQ(result.has_value(), decision->second)
                << (result ? std::string("read") : result.error());
            break;
        }
        default: ADD_FAILURE() << "unexpected file";
        }
    }
    EXPECT_EQ(files, 318);
}

struct FailureCase {
    const char* name;
    std::string text;
    const char* expected;
};

TEST(JsonReader, FailureTextsCarryTheirPosition) {
    const FailureCase cases[] = {
        {"empty", "", "EOF while parsing a value at line 1 column 0"},
        {"garbage", "x", "expected value at line 1 column 1"},
        {"trailing", "{} x", "trailing characters at line 1 column 4"},
        {"missing colon", "{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"list comma", "[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"object comma", "{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"key not string", "{1:2}", "key must be a string at line 1 column 2"},
        {"trailing comma in list", "[1,]", "trailing comma at line 1 column 4"},
        {"trailing comma in object", "{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"leading zero", "01", "invalid number at line 1 column 2"},
        {"bare minus", "-", "EOF while parsing a value at line 1 column 1"},
        {"minus letter", "-a", "invalid number at line 1 column 2"},
        {"point without digits", "1.]", "invalid number at line 1 column 3"},
        {"out of range", "1e400", "number out of range at line 1 column 5"},
        {"bad escape", "\"\\x\"", "invalid escape at line 1 column 3"},
        {"bad hex", "\"\\u12G4\"", "invalid escape at line 1 column 6"},
        {"lone trailing surrogate", "\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"control in string", "\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"newline in string", "\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        {"open string", "\"abc", "EOF while parsing a string at line 1 column 4"},
        {"open list", "[1", "EOF while parsing a list at line 1 column 2"},
        {"open object", "{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        {"bad literal", "nul", "EOF while parsing a value at line 1 column 3"},
        {"second line", "{\n  \"a\": tru\n}", "expected ident at line 3 column 0"},
        {"invalid utf8", "\"\xff\"", "invalid unicode code point at line 1 column 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = parse(c.text);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), c.expected);
    }
}

TEST(JsonReader, NestingLimitIs128Levels) {
    std::string deep_ok = std::string(127, '[') + std::string(127, ']');
    EXPECT_TRUE(parse(deep_ok).has_value());
    std::string too_deep = std::string(128, '[') + std::string(128, ']');
    EXPECT_EQ(parse(too_deep).error(), "recursion limit exceeded at line 1 column 128");
}

TEST(JsonReader, KeepsNumberSortsAndLastRepeatedKey) {
    auto value = parse(R"({"a":1,"b":-2,"c":1.0,"d":-0,"e":18446744073709551616,"a":3})");
    ASSERT_TRUE(value.has_value());
    EXPECT_TRUE((*value)["a"].is_number_unsigned());
    EXPECT_EQ((*value)["a"], 3);
    EXPECT_TRUE((*value)["b"].is_number_integer() && !(*value)["b"].is_number_unsigned());
    EXPECT_TRUE((*value)["c"].is_number_float());
    EXPECT_TRUE((*value)["d"].is_number_float());  // "-0" keeps its sign as a float
    EXPECT_TRUE(std::signbit((*value)["d"].get<double>()));
    EXPECT_TRUE((*value)["e"].is_number_float());
}

TEST(JsonReader, DecodesEscapesAndSurrogatePairs) {
    auto value = parse(R"(["\u00e9\ud834\udd1e\n\/"])");
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ((*value)[0].get<std::string>(), "\xc3\xa9\xf0\x9d\x84\x9e\n/");
}

TEST(JsonReader, SkippedValuesAreStillChecked) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {R"({"x":[1,{"y":"z"}]} )", ""},
        {std::string(300, '[') + std::string(300, ']'), ""},  // skipping has no depth limit
        {R"([1,{"y" 2}])", "expected `:` at line 1 column 9"},
        {R"([01])", "invalid number at line 1 column 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TextReader reader(c.text);
        auto skipped = reader.ignore_value();
        if (c.expected.empty())
            EXPECT_TRUE(skipped.has_value()) << skipped.error().text();
        else
            EXPECT_EQ(skipped.error().text(), c.expected);
    }
}

// A member a record reader skips is refused for whatever would refuse it if it were read,
// with the same text and position: the skipped text is judged as the JSON reader judges it.
TEST(JsonReader, SkippedValuesAreRefusedExactlyAsReadOnes) {
    const std::string cases[] = {
        "[\"ok\", \"\xff\"]",                  // invalid UTF-8
        "{\"a\": \"\xc3\\n\"}",                 // a sequence cut short by an escape
        "[\"\xe2\x82\"]",                        // a sequence cut short by the end
        R"(["\udc00"])",                         // a lone trailing surrogate
        R"(["\ud800x"])",                        // a leading surrogate alone
        R"({"k": "\ud800\u0041"})",              // a leading surrogate with no partner
        R"([1e400])",                            // out of range
        R"({"a": [-1.5e999]})",                  // out of range, negative
        "[" + std::string(400, '9') + "]",       // an integer beyond every double
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        auto read = TextReader(text).read_any();
        ASSERT_FALSE(read.has_value());
        auto skipped = TextReader(text).ignore_value();
        ASSERT_FALSE(skipped.has_value());
        EXPECT_EQ(skipped.error().text(), read.error().text());
    }
    // What reads is skipped as well.
    const std::string readable[] = {"[\"\xc3\xa9\\n\xf0\x9d\x84\x9e\"]", R"(["\ud834\udd1e", 1e300, -0.5e-400])",
                                    "[" + std::string(300, '9') + "]"};
    for (const std::string& text : readable) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(TextReader(text).read_any().has_value());
        EXPECT_TRUE(TextReader(text).ignore_value().has_value());
    }
}

// Texts whose readers pass over numbers that are not finite may keep numbers beyond the
// range of a double, as infinities; nothing else changes for them.
TEST(Parse, OutOfRangeNumbersRefusedOrKeptAsInfinities) {
    EXPECT_EQ(parse(R"({"cost":1e309})").error(), "number out of range at line 1 column 13");
    auto kept = parse(R"({"cost":1e309,"low":-1e999,"n":1})", OutOfRangeNumbers::infinite);
    ASSERT_TRUE(kept.has_value()) << kept.error();
    EXPECT_TRUE(std::isinf((*kept)["cost"].get<double>()) && (*kept)["cost"].get<double>() > 0);
    EXPECT_TRUE(std::isinf((*kept)["low"].get<double>()) && (*kept)["low"].get<double>() < 0);
    EXPECT_EQ((*kept)["n"], 1);
    EXPECT_EQ(parse(std::string(128, '[') + std::string(128, ']'), OutOfRangeNumbers::infinite).error(),
              "recursion limit exceeded at line 1 column 128");
    EXPECT_TRUE(parse_or_discarded("[1e400]").is_discarded());
    EXPECT_EQ(parse_or_discarded("[1]"), nlohmann::json::array({1}));
}

// Every value counts, elements and members and the containers holding them; at the
// bound the text reads, and past it the failure is placed at the first value over it.
TEST(Parse, AtMostAGivenNumberOfValues) {
    struct Case {
        const char* text;
        std::uint64_t most;
        const char* answer;
    };
    const Case cases[] = {
        {"[1,2,3]", 4, "[1,2,3]"},
        {"[1,2,3]", 3, "more than 3 values at line 1 column 6"},
        {"{\"a\":{},\"b\":[[]]}", 4, "{\"a\":{},\"b\":[[]]}"},
        {"{\"a\":{},\"b\":[[]]}", 3, "more than 3 values at line 1 column 14"},
        {"\"text\"", 1, "\"text\""},
        {"[] 1", 1, "trailing characters at line 1 column 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto value = parse_at_most(c.text, c.most);
        EXPECT_EQ(value ? value->dump() : value.error(), c.answer);
    }
    // Ten million values would build about 400 MB; the refusal comes at the bound.
    std::string many = "[0";
    for (int i = 1; i < 10'000'000; ++i)
        many += ",0";
    many += "]";
    auto refused = parse_at_most(many, 1'048'576);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "more than 1048576 values at line 1 column 2097152");
}

TEST(Parse, AnyValueOrAnEmptyObject) {
    EXPECT_EQ(parse_json_or_empty_object("[1]"), nlohmann::json::array({1}));
    EXPECT_EQ(parse_json_or_empty_object("{"), nlohmann::json::object());
}

}  // namespace
}  // namespace tovik::json

namespace tovik::json {
namespace {

TEST(JsonErrorText, CarriesThePositionOnlyWhenTheErrorHasOne) {
    TextReader reader("\n\n  \"cut");
    auto cut = reader.read_string();
    ASSERT_FALSE(cut.has_value());
    EXPECT_EQ(json_error_to_text(std::move(cut.error())), "EOF while parsing a string at line 3 column 6");
    EXPECT_EQ(json_error_to_text(ReadError{"recursion limit exceeded"}), "recursion limit exceeded");
}

}  // namespace
}  // namespace tovik::json
