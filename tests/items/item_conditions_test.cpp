#include "items/operations/item_conditions.h"

#include <gtest/gtest.h>

#include "item_test_support.h"

namespace tovik::items {
namespace {

using testing::answer;
using testing::item_list;
using testing::member;
using testing::value;

TEST(ItemMatchesFilterCondition, RuleForms) {
    struct Case {
        const char* name;
        const char* item;
        const char* rule;
        bool matches;
    } const cases[] = {
        {"blank text rule", R"({"title":"x"})", R"("   ")", true},
        {"text rule searches keys too", R"({"title":"x"})", R"(" TITLE ")", true},
        {"text rule misses", R"({"title":"x"})", R"("price")", false},
        {"a number rule matches everything", R"({"title":"x"})", "5", true},
        {"greater than a numeric text", R"({"price":12.5})", R"({"field":"price","operator":"greater_than","value":"10"})", true},
        {"numeric text field", R"({"price":"12.50"})", R"({"field":"price","operator":"greater_than","value":"10"})", true},
        {"currency sign is no number", R"({"price":"$12"})", R"({"field":"price","operator":"greater_than","value":"10"})", false},
        {"missing is no number", R"({})", R"({"field":"price","operator":"greater_than","value":"10"})", false},
        {"nan compares false", R"({"price":"nan"})", R"({"field":"price","operator":"greater_than","value":"10"})", false},
        {"nan at most", R"({"price":"nan"})", R"({"field":"price","operator":"at_most","value":10})", false},
        {"at least equal", R"({"p":10})", R"({"field":"p","operator":"at_least","value":10.0})", true},
        {"less than", R"({"p":-1})", R"({"field":"p","operator":"less_than","value":0})", true},
        {"equals ignores case and spaces", R"({"c":" Red "})", R"({"field":"c","operator":"equals","value":"red"})", true},
        {"not equals", R"({"c":"Red"})", R"({"field":"c","operator":"not_equals","value":"blue"})", true},
        {"starts with", R"({"title":"New York"})", R"({"operator":"starts_with","value":"ne"})", true},
        {"ends with", R"({"title":"New York"})", R"({"operator":"ends_with","value":"YORK"})", true},
        {"exists false for null", R"({"a":null})", R"({"field":"a","operator":"exists"})", false},
        {"exists false for spaces", R"({"a":"  "})", R"({"field":"a","operator":"exists"})", false},
        {"exists true for false", R"({"a":false})", R"({"field":"a","operator":"exists"})", true},
        {"exists true for 0", R"({"a":0})", R"({"field":"a","operator":"exists"})", true},
        {"exists true for []", R"({"a":[]})", R"({"field":"a","operator":"exists"})", true},
        {"not exists through a text", R"({"title":"x"})", R"({"field":"title.length","operator":"not_exists"})", true},
        {"not exists for a present detail", R"({"title":"x"})", R"({"operator":"not_exists"})", false},
        {"contains without value", R"({})", R"({})", true},
        {"not contains without value", R"({"title":"x"})", R"({"operator":"not_contains"})", false},
        {"not contains", R"({"title":"abc"})", R"({"operator":"not_contains","value":"d"})", true},
        {"phrase across a dash", R"({"t":"Flats in New-York, NY"})", R"({"field":"t","operator":"contains_phrase","value":"new york"})", true},
        {"phrase in the wrong order", R"({"t":"York, New"})", R"({"field":"t","operator":"contains_phrase","value":"new york"})", false},
        {"punctuation phrase", R"({"t":"a"})", R"({"field":"t","operator":"contains_phrase","value":"?!"})", false},
        {"not contains phrase without words", R"({"t":"a"})", R"({"field":"t","operator":"not_contains_phrase","value":"?!"})", true},
        {"nested field", R"({"visibleDetails":{"workMode":{"status":"different_arrangement"}}})",
         R"({"field":"visibleDetails.workMode.status","value":"different"})", true},
        {"empty field is the whole item", R"({"A":1})", R"({"field":"","value":"{\"a\":1}"})", true},
        {"unknown operator acts as contains", R"({"title":"regexp"})", R"({"operator":"regex","value":"reg"})", true},
        {"operator names are case-sensitive", R"({"title":"x"})", R"({"operator":"EXISTS","value":"y"})", false},
        {"field not a text means title", R"({"title":"abc"})", R"({"field":3,"value":"b"})", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(item_matches_filter_condition(value(c.item), value(c.rule)), c.matches);
    }
}

TEST(EvaluateItemCondition, DecisionAndSummary) {
    const char* three = R"([{"p":1},{"p":5},{"p":9}])";
    const char* over_two = R"({"field":"p","operator":"greater_than","value":2})";
    struct Case {
        const char* name;
        std::string settings;
        const char* items;
        std::string expected;
        const char* part;
    } const cases[] = {
        {"empty list", R"({"rules":["x"],"itemScope":"all_items"})", "[]",
         R"(ok:{"controlDecision":{"continue":false,"whenNoMatch":"finish_workstream"},"items":[],"summary":{"continued":false,"inputCount":0,"itemScope":"all_items","matchMode":"all","matchingCount":0}})",
         nullptr},
        {"any item continues", std::string(R"({"rules":[)") + over_two + "]}", three,
         R"({"continued":true,"inputCount":3,"itemScope":"any_item","matchMode":"all","matchingCount":2})", "summary"},
        {"all items does not", std::string(R"({"itemScope":"all_items","rules":[)") + over_two + "]}", three,
         R"({"continued":false,"inputCount":3,"itemScope":"all_items","matchMode":"all","matchingCount":2})", "summary"},
        {"ANY is not any", std::string(R"({"matchMode":"ANY","rules":["zzz",)") + over_two + "]}", three,
         R"({"continued":false,"inputCount":3,"itemScope":"any_item","matchMode":"all","matchingCount":0})", "summary"},
        {"any mode", std::string(R"({"matchMode":"any","rules":["zzz",)") + over_two + "]}", three,
         R"({"continued":true,"inputCount":3,"itemScope":"any_item","matchMode":"any","matchingCount":2})", "summary"},
        {"items stay, matching or not", R"({"rules":["zzz"],"whenNoMatch":"stop"})", three,
         R"(ok:{"controlDecision":{"continue":false,"whenNoMatch":"stop"},"items":[{"p":1},{"p":5},{"p":9}],"summary":{"continued":false,"inputCount":3,"itemScope":"any_item","matchMode":"all","matchingCount":0}})",
         nullptr},
        {"finish task copied", R"({"rules":[""],"whenNoMatch":"finish_task"})", three,
         R"({"continue":true,"whenNoMatch":"finish_task"})", "controlDecision"},
        {"no rules", R"({"rules":[]})", three, "error:Add at least one condition", nullptr},
        {"rules not a list", R"({"rules":"x"})", "[]", "error:Add at least one condition", nullptr},
        {"settings not an object", "[]", "[]", "error:Add at least one condition", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = evaluate_item_condition(value(c.settings), item_list(c.items));
        EXPECT_EQ(c.part && result ? member(result, c.part) : answer(result), c.expected);
    }
}

}  // namespace
}  // namespace tovik::items
