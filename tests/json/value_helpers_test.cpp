/*
 * Checks helpers that find, read and compare parts of a JSON value, and that answer calmly when a
 * part is absent or of another kind. The tests parse short JSON texts with read() and compare the
 * answers with expected ones, in the larger tests row by row from a table. Absence shows up as a
 * null pointer, an empty optional or a given fallback, depending on the helper. Path lookups
 * return pointers into the parsed value, so that value has to stay alive while the pointer is
 * used.
 */
#include <cmath>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "json/value_equality.h"
#include "json/value_helpers.h"

namespace tovik::json {
namespace {

// Unwraps the parse result without looking at it first, so callers must pass valid JSON. The
// caller owns the returned value.
nlohmann::json read(const char* text) { return parse(text).value(); }

TEST(DotPath, FindsValuesByKeysOnly) {
    // The item holds both a nested a, b with 1 and a literal key "a.b" with 2. The path "a.b" must
    // give 1, because a dot separates keys and is not matched as part of one.
    auto item = read(R"({"a":{"b":1},"a.b":2,"n":null,"list":[{"x":1}]})");
    struct Case {
        const char* path;
        // An empty optional, written {}, means nothing is found, while nullptr means that a JSON
        // null is found. The key n needs that difference.
        std::optional<nlohmann::json> expected;
    };
    // Empty segments are skipped, so "a..b" and ".a.b." both reach 1. Keys are case-sensitive, a
    // number has no members to descend into, and a list is not entered by index.
    const Case cases[] = {
        {"a.b", 1},        {"a..b", 1},        {".a.b.", 1},
        {"a.b.c", {}},     {"A.b", {}},        {"a.c", {}},
        {"n", nullptr},    {"list.0", {}},     {"list.0.x", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const nlohmann::json* found = json_lookup_dot_path(item, c.path);
        // Stops the test on a mismatch, since the comparison below would otherwise dereference an
        // empty optional.
        ASSERT_EQ(found != nullptr, c.expected.has_value());
        if (found) {
            EXPECT_TRUE(values_equal(*found, *c.expected));
        }
    }
    // A path without any keys names the item itself. Comparing addresses shows that the lookup
    // returns the same object and not a copy.
    EXPECT_EQ(json_lookup_dot_path(item, ""), &item);
    EXPECT_EQ(json_lookup_dot_path(item, "..."), &item);
}

TEST(DotPath, ReadsNumbersFromNumbersAndPlainNumberText) {
    auto item = read(R"({"a":" 12.5 ","b":12.5,"c":"12.5 EUR","d":"","e":true,"f":"1e3",
                         "g":"1,000","h":"-inf","i":"\u00a012\u3000","j":".5","k":"5."})");
    struct Case {
        const char* path;
        std::optional<double> expected;
    };
    // After the surrounding spaces are dropped, the whole text must be a number: "1e3" gives 1000,
    // but a currency suffix or a grouping comma gives nothing. The boolean true does not count as
    // 1.
    const Case cases[] = {
        {"a", 12.5}, {"b", 12.5}, {"c", {}}, {"d", {}}, {"e", {}}, {"f", 1000.0},
        {"g", {}},   {"i", 12.0}, {"j", 0.5}, {"k", 5.0}, {"missing", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(number_at_dot_path(item, c.path), c.expected);
    }
    auto infinite = number_at_dot_path(item, "h");
    // Infinity written as text counts as a number, so a caller cannot take a present result to be
    // finite.
    ASSERT_TRUE(infinite.has_value());
    EXPECT_TRUE(std::isinf(*infinite) && *infinite < 0);
}

TEST(DotPath, FieldDifferenceTellsIntegersFromFloats) {
    auto with_null = read(R"({"v":null})");
    auto without = read(R"({})");
    auto five = read(R"({"v":5})");
    auto five_float = read(R"({"v":5.0})");
    auto nested_a = read(R"({"v":{"x":[1,"a"]}})");
    auto nested_b = read(R"({"v":{"x":[1,"a"]}})");
    EXPECT_FALSE(field_differs_at_dot_path(without, without, "v"));
    // A null field and a missing field differ, although two missing fields do not.
    EXPECT_TRUE(field_differs_at_dot_path(with_null, without, "v"));
    EXPECT_TRUE(field_differs_at_dot_path(five, five_float, "v"));
    EXPECT_FALSE(field_differs_at_dot_path(nested_a, nested_b, "v"));
    // Signed and unsigned storage of the same integer compare equal; the difference above is
    // between 5 and 5.0 only.
    EXPECT_TRUE(values_equal(nlohmann::json(int64_t{5}), nlohmann::json(uint64_t{5})));
}

TEST(ItemHelpers, ExtraFieldsInstructionsAndChildLabels) {
    EXPECT_FALSE(is_extra_item_field("url"));
    EXPECT_FALSE(is_extra_item_field("sourcePageUrl"));
    EXPECT_TRUE(is_extra_item_field("URL"));
    EXPECT_TRUE(is_extra_item_field("price"));

    // A single space is still a given text, so the instructions are used only when the optional is
    // empty.
    EXPECT_EQ(text_or_instructions(std::string(" "), read(R"({"instructions":"x"})")), " ");
    EXPECT_EQ(text_or_instructions({}, read(R"({"instructions":"x"})")), "x");
    EXPECT_EQ(text_or_instructions({}, read(R"({"instructions":3})")), std::nullopt);
    EXPECT_EQ(text_or_instructions({}, read(R"(["instructions"])")), std::nullopt);

    std::map<std::string, int> labels = {{"child-3", 0}};
    // The key "child-3" stands for position 2, as keys count from 1 and positions from 0. The
    // answer is the label passed in, not the key that matched. Position 1 finds no entry.
    EXPECT_EQ(find_child_label_entry(labels, std::string("third"), 2), "third");
    EXPECT_EQ(find_child_label_entry(labels, std::string("second"), 1), std::nullopt);

    std::map<std::string, std::string> replacements = {{"old", "new"}};
    EXPECT_EQ(remap_identifier(replacements, "old"), "new");
    EXPECT_EQ(remap_identifier(replacements, "other"), std::nullopt);
}

// The member readers many areas share: a value that is not an object, a missing key and a
// member of another kind all read as absent, and only a whole JSON document decodes.
TEST(MemberReaders, AnswerOnlyWhatIsThere) {
    const nlohmann::json object = read(R"({"name":"Ada","count":3,"none":null})");
    EXPECT_EQ(*text_member(object, "name"), "Ada");
    EXPECT_EQ(text_member(object, "count"), nullptr);
    EXPECT_EQ(text_member(object, "missing"), nullptr);
    EXPECT_EQ(text_member(read(R"(["name"])"), "name"), nullptr);
    EXPECT_EQ(text_member_or(object, "name", "x"), "Ada");
    EXPECT_EQ(text_member_or(object, "none", "x"), "x");
    EXPECT_EQ(text_member_or(read("\"name\""), "name"), "");
    // Unlike the text readers, this one keeps a member that is present but null apart from a
    // missing one.
    ASSERT_NE(object_member(object, "none"), nullptr);
    EXPECT_TRUE(object_member(object, "none")->is_null());

    EXPECT_TRUE(text_or_null(std::nullopt).is_null());
    // Only an empty optional turns into null; an empty text stays a text.
    EXPECT_EQ(text_or_null(std::string()), "");
    EXPECT_TRUE(integer_or_null(std::int64_t{-1}).is_number_integer());
    EXPECT_TRUE(unsigned_or_null(std::uint64_t{7}).is_number_unsigned());
    EXPECT_TRUE(unsigned_or_null(std::nullopt).is_null());

    const nlohmann::json fallback = {{"fallback", true}};
    EXPECT_EQ(decoded_or(std::nullopt, fallback), fallback);
    EXPECT_EQ(decoded_or(std::string(" [1, 2] "), fallback), read("[1,2]"));
    EXPECT_EQ(decoded_or(std::string("[1] [2]"), fallback), fallback);
    EXPECT_EQ(decoded_or(std::string(""), fallback), fallback);
    // The text "null" is a complete document, so it decodes to JSON null and does not trigger the
    // fallback.
    EXPECT_EQ(decoded_or(std::string("null"), fallback), nullptr);
}

}  // namespace
}  // namespace tovik::json
