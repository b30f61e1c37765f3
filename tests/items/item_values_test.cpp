/*
 * Runs the value and item list helpers over tables of JSON texts and compares what comes back.
 * Inputs are parsed by value(), and list answers are turned back into compact text, so a mismatch
 * shows as readable JSON. Odd input is met in two ways: plain lookups answer with empty text,
 * false or no number, while reading a saved input reports an error. The tests share no state and
 * can run in any order.
 */
#include "items/operations/item_values.h"

#include <gtest/gtest.h>

#include "item_test_support.h"
#include "items/operations/item_lists.h"

namespace tovik::items {
namespace {

using testing::value;

// Numbers keep their JSON kind, so 3 gives "3" and 3.0 gives "3.0", and the two differ as
// comparison texts. Lowering reaches into arrays and object keys as well.
TEST(JsonValueToText, ComparisonTexts) {
    struct Case {
        const char* name;
        const char* json;
        std::string text;
    } const cases[] = {
        {"text trimmed and lowered", R"("  MiXeD \u00a0")", "mixed"},
        {"integer", "3", "3"},
        {"float keeps its point", "3.0", "3.0"},
        {"negative float", "-0.5", "-0.5"},
        {"boolean", "false", "false"},
        {"null", "null", ""},
        {"array lowered", R"(["A"])", R"(["a"])"},
        {"object keys ascending", R"({"b":1,"A":2})", R"({"a":2,"b":1})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(json_value_to_text(value(c.json)), c.text);
    }
    EXPECT_EQ(json_value_to_text(nullptr), "");
}

// Case and punctuation are ignored, but word borders and word order count: "Pay: $70k" holds the
// words pay and 70k, while cat is no word of caterpillar. A phrase without a word, such as "?!.",
// is not found.
TEST(TextContainsPhrase, WholeWordsInOrder) {
    struct Case {
        const char* text;
        const char* phrase;
        bool found;
    } const cases[] = {
        {"remote-friendly role", "Remote friendly", true},
        {"Pay: $70k", "pay 70k", true},
        {"caterpillar", "cat", false},
        {"New-York City", "new york", true},
        {"New-York City", "york new", false},
        {"anything", "?!.", false},
        {"the whole text", "The Whole Text", true},
        {"ÉCOLE primaire", "école", true},
        {"", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.phrase);
        EXPECT_EQ(text_contains_phrase(c.text, c.phrase), c.found);
    }
}

// The whole trimmed text must be one decimal number, so " 12.50 " gives 12.5 while a thousands
// comma, a currency sign or a unit gives no number. Booleans are not taken as 0 or 1.
TEST(NumericFieldValue, ReadsNumbersAndDecimalTexts) {
    struct Case {
        const char* item;
        std::optional<double> number;
    } const cases[] = {
        {R"({"p":12})", 12},
        {R"({"p":-2.5})", -2.5},
        {R"({"p":" 12.50 "})", 12.5},
        {R"({"p":".5"})", 0.5},
        {R"({"p":"5."})", 5},
        {R"({"p":"+1e3"})", 1000},
        {R"({"p":"1,200"})", std::nullopt},
        {R"({"p":"$5"})", std::nullopt},
        {R"({"p":"12 kg"})", std::nullopt},
        {R"({"p":"0x10"})", std::nullopt},
        {R"({"p":"."})", std::nullopt},
        {R"({"p":""})", std::nullopt},
        {R"({"p":true})", std::nullopt},
        {R"({"p":null})", std::nullopt},
        {R"({"p":[1]})", std::nullopt},
        {R"({})", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        EXPECT_EQ(numeric_field_value(value(c.item), "p"), c.number);
    }
    // These two stand outside the table because NaN never equals itself, so EXPECT_EQ could not
    // confirm it.
    EXPECT_TRUE(std::isinf(*numeric_field_value(value(R"({"p":"-Infinity"})"), "p")));
    EXPECT_TRUE(std::isnan(*numeric_field_value(value(R"({"p":"NaN"})"), "p")));
}

// output_items_array is lenient: output without a usable list counts as an empty one.
TEST(ItemLists, OutputShapesAndSavedInputs) {
    struct Case {
        const char* output;
        const char* items;
    } const outputs[] = {
        {"[1,2]", "[1,2]"},
        {R"({"items":[{"a":1}],"summary":{}})", R"([{"a":1}])"},
        {R"({"items":"text"})", "[]"},
        {R"({"summary":{}})", "[]"},
        {"[]", "[]"},
        {"null", "[]"},
        {"\"x\"", "[]"},
    };
    for (const Case& c : outputs) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(json::to_text(nlohmann::json(output_items_array(value(c.output)))), c.items);
    }

    // For saved inputs the same shapes are failures, so {} gives an error here but [] above.
    // Broken JSON and valid JSON without a list have separate messages.
    const std::string unreadable = "error:The saved input is unreadable. Run the source steps again.";
    const std::string not_a_list = "error:The saved input is not an item list. Run the source steps again.";
    struct Saved {
        const char* text;
        std::string answer;
    } const saved[] = {
        {"[1, 2]", "ok:[1,2]"},
        {R"({"items":[]})", "ok:[]"},
        {"{}", not_a_list},
        {R"({"items":{}})", not_a_list},
        {"[1,", unreadable},
        {"", unreadable},
    };
    for (const Saved& c : saved) {
        SCOPED_TRACE(c.text);
        auto read = read_saved_input_items(c.text);
        EXPECT_EQ(read ? "ok:" + json::to_text(nlohmann::json(*read)) : "error:" + read.error(), c.answer);
    }
}

// The kind must match exactly, including case. Unreadable metadata (c) and metadata that is no
// object (d) are passed over without failing the call, and the ids keep their input order.
TEST(ItemLists, JobMatchResultIds) {
    std::vector<std::pair<std::string, std::string>> results = {
        {"a", R"({"resultKind":"job_match"})"},
        {"b", R"({"resultKind":"Job_Match"})"},
        {"c", R"({"resultKind":)"},
        {"d", R"(["job_match"])"},
        {"e", R"({"resultKind":"job_match","x":1})"},
    };
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(job_match_result_ids(results), (std::vector<std::string>{"a", "e"}));
}

}  // namespace
}  // namespace tovik::items
