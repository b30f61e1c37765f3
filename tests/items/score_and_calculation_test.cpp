/*
 * Runs the scoring and calculation operations on small JSON texts and compares what comes back as
 * text. Each table row carries settings, items and an expected text; the loop parses them, calls
 * run_local_item_operation with the operation's name and passes the result to member or answer,
 * depending on the row's part. Refusals sit in the same tables, since a failed result is compared
 * as its error text. The sort by match score is also called directly, on a list it changes in
 * place.
 */
#include <gtest/gtest.h>

#include "item_test_support.h"
#include "items/operations/item_operations.h"
#include "items/operations/local_item_operations.h"

namespace tovik::items {
namespace {

using testing::answer;
using testing::item_list;
using testing::member;
using testing::value;

// Rows fill this by position, so part has to stay last for its default to apply when a row leaves
// it out. Two of its values are signals to the loops: "n" and "value" collect that field from each
// result item, which keeps a row about order or one number short. A refusal is compared whole
// whatever part says.
struct Case {
    const char* name;
    const char* settings;
    const char* items;
    std::string expected;
    const char* part = "items";  // the member compared; nullptr for the whole answer
};

// A score is the matched weight as a share of the total weight, in rounded percent. Weights may be
// negative: with A at -1 and B at 2 the total is 1, so matching A alone gives -100. When all
// weights are zero the score is 0, yet matched labels are still reported. A criterion whose terms
// are blank or not text can't match but still adds its weight, which turns 1/1 into 1/2, so 50.
TEST(ScoreItems, ScoresAndOrders) {
    // B gives no weight and counts as 1, so the total is 3: remote alone scores 2/3, rounded to
    // 67, senior alone 1/3, and both 100. In the order row that puts n 3 before 2, while 1 and 4
    // both score 0 and stay in input order.
    const char* ab = R"({"fields":["title"],"criteria":[{"label":"A","weight":2,"terms":["remote"]},{"label":"B","terms":["senior"]}]})";
    const Case cases[] = {
        {"empty list", ab, "[]", R"(ok:{"items":[],"summary":{"basis":"visible_listing_text","inputCount":0,"scoredCount":0}})",
         nullptr},
        {"weighted share, rounded", ab, R"([{"title":"Remote Engineer"}])",
         R"([{"matchBasis":"visible_listing_text","matchScore":67,"matchedCriteria":["A"],"missingCriteria":["B"],"title":"Remote Engineer"}])"},
        {"best first, ties in input order", ab,
         R"([{"title":"x","n":1},{"title":"senior","n":2},{"title":"remote senior","n":3},{"title":"y","n":4}])",
         R"([3,2,1,4])", "n"},
        {"all weights zero keep order",
         R"({"fields":["t"],"criteria":[{"label":"A","weight":0,"terms":["a"]}]})", R"([{"t":"b"},{"t":"a"}])",
         R"([{"matchBasis":"visible_listing_text","matchScore":0,"matchedCriteria":[],"missingCriteria":["A"],"t":"b"},{"matchBasis":"visible_listing_text","matchScore":0,"matchedCriteria":["A"],"missingCriteria":[],"t":"a"}])"},
        {"a criterion without terms still weighs",
         R"({"fields":["t"],"criteria":[{"label":"A","terms":["a"]},{"label":"Empty","terms":["  ",3]}]})", R"([{"t":"a"}])",
         R"([{"matchBasis":"visible_listing_text","matchScore":50,"matchedCriteria":["A"],"missingCriteria":["Empty"],"t":"a"}])"},
        {"substring term", R"({"fields":["t"],"criteria":[{"terms":["cat"]}]})", R"([{"t":"Caterpillar"}])",
         R"([{"matchBasis":"visible_listing_text","matchScore":100,"matchedCriteria":["Criterion"],"missingCriteria":[],"t":"Caterpillar"}])"},
        {"phrase term", R"({"fields":["t"],"matchMode":"phrase","criteria":[{"terms":["cat"]}]})",
         R"([{"t":"Caterpillar"}])",
         R"([{"matchBasis":"visible_listing_text","matchScore":0,"matchedCriteria":[],"missingCriteria":["Criterion"],"t":"Caterpillar"}])"},
        {"terms trimmed and lowered", R"({"fields":["t","u"],"criteria":[{"label":"R","terms":["  REMOTE "]}]})",
         R"([{"u":"Remote work"}])",
         R"([{"matchBasis":"visible_listing_text","matchScore":100,"matchedCriteria":["R"],"missingCriteria":[],"u":"Remote work"}])"},
        {"missing details score 0", ab, R"([{"other":"remote"}])",
         R"([{"matchBasis":"visible_listing_text","matchScore":0,"matchedCriteria":[],"missingCriteria":["A","B"],"other":"remote"}])"},
        {"non-object items last and unscored", ab, R"(["remote",{"title":"none"}])",
         R"([{"matchBasis":"visible_listing_text","matchScore":0,"matchedCriteria":[],"missingCriteria":["A","B"],"title":"none"},"remote"])"},
        {"repeated labels reported per criterion",
         R"({"fields":["t"],"criteria":[{"label":"X","terms":["a"]},{"label":"X","terms":["b"]}]})", R"([{"t":"a"}])",
         R"([{"matchBasis":"visible_listing_text","matchScore":50,"matchedCriteria":["X"],"missingCriteria":["X"],"t":"a"}])"},
        {"negative weights", R"({"fields":["t"],"criteria":[{"label":"A","weight":-1,"terms":["a"]},{"label":"B","weight":2,"terms":["b"]}]})",
         R"([{"t":"a"}])",
         R"([{"matchBasis":"visible_listing_text","matchScore":-100,"matchedCriteria":["A"],"missingCriteria":["B"],"t":"a"}])"},
        {"no criteria list", R"({"fields":["t"]})", "[]", "error:Add at least one scoring criterion", nullptr},
        {"empty criteria", R"({"fields":["t"],"criteria":[]})", "[]", "error:Choose what to compare and where to look",
         nullptr},
        {"no text path", R"({"fields":[1],"criteria":[{}]})", "[]", "error:Choose what to compare and where to look",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = run_local_item_operation("score_items", value(c.settings), item_list(c.items));
        // The result is tested here too, so a failed call drops to the other branch and shows its
        // error text instead of being read for items.
        if (c.part && std::string_view(c.part) == "n" && result) {
            nlohmann::json order = nlohmann::json::array();
            for (const nlohmann::json& item : result->at("items"))
                order.push_back(item.at("n"));
            EXPECT_EQ(json::to_text(order), c.expected);
        } else {
            EXPECT_EQ(c.part && result ? member(result, c.part) : answer(result), c.expected);
        }
    }
}

// A score counts only when stored as an integer: 5.0 is a float and "9" a text, so neither takes
// part in the ordering. 7 and 1 go first, highest down, and the other four entries follow in the
// order they came.
TEST(ScoreItems, MatchScoreOrderTakesOnlyWholeScores) {
    ItemList items = item_list(R"([{"matchScore":5.0},"x",{"matchScore":1},{"matchScore":"9"},{"matchScore":7},{}])");
    sort_items_by_match_score(items);
    EXPECT_EQ(json::to_text(nlohmann::json(items)),
              R"([{"matchScore":7},{"matchScore":1},{"matchScore":5.0},"x",{"matchScore":"9"},{}])");
}

// A count's value is the number of items: with field p and the values 1 and "x" it is 2.0 while
// numericCount is 1. A sum passes over texts that don't read as numbers, so 10 + 2.5 + 1 gives
// 13.5 from three of four items. In an average, a group without numbers gets null beside a group
// that has some, but a sum over no items is refused.
TEST(AggregateItems, GroupsAndValues) {
    // Groups are matched by trimmed text without regard to case, so "Paris" and "paris " make one
    // group, labelled as its first item writes it. Null and empty text share a group, apart from
    // the "Not provided" group of items lacking the field. JSON has no infinity, so such a result
    // comes out as null; minimum skips nan and answers null when nan is all it has.
    const Case cases[] = {
        {"count without settings", "{}", "[1,2,3]",
         R"(ok:{"calculation":{"field":null,"groupBy":null,"operation":"count","results":[{"calculation":"count","field":null,"group":"All items","groupBy":null,"itemCount":3,"numericCount":0,"value":3.0}]},"items":[{"calculation":"count","field":null,"group":"All items","groupBy":null,"itemCount":3,"numericCount":0,"value":3.0}],"summary":{"calculation":"count","field":null,"groupBy":null,"inputCount":3,"resultCount":1}})",
         nullptr},
        {"count of nothing", R"({"calculation":"count"})", "[]",
         R"([{"calculation":"count","field":null,"group":"All items","groupBy":null,"itemCount":0,"numericCount":0,"value":0.0}])"},
        {"sum of nothing fails", R"({"calculation":"sum","field":" price "})", "[]",
         "error:No numeric values were found in \u201cprice\u201d", nullptr},
        {"groups by comparison text", R"({"groupBy":" city "})",
         R"([{"city":"Paris"},{"city":"paris "},{"town":"x"}])",
         R"([{"calculation":"count","field":null,"group":"Paris","groupBy":"city","itemCount":2,"numericCount":0,"value":2.0},{"calculation":"count","field":null,"group":"Not provided","groupBy":"city","itemCount":1,"numericCount":0,"value":1.0}])"},
        {"null and empty text share a group", R"({"groupBy":"c"})", R"([{"c":null},{"c":""}])",
         R"([{"calculation":"count","field":null,"group":null,"groupBy":"c","itemCount":2,"numericCount":0,"value":2.0}])"},
        {"sum reads numeric texts", R"({"calculation":"sum","field":"price"})",
         R"([{"price":"10"},{"price":"2.5"},{"price":"abc"},{"price":1}])",
         R"([{"calculation":"sum","field":"price","group":"All items","groupBy":null,"itemCount":4,"numericCount":3,"value":13.5}])"},
        {"average where one group has no numbers", R"({"calculation":"average","field":"p","groupBy":"g"})",
         R"([{"g":"a","p":1},{"g":"b"},{"g":"a","p":2}])",
         R"([{"calculation":"average","field":"p","group":"a","groupBy":"g","itemCount":2,"numericCount":2,"value":1.5},{"calculation":"average","field":"p","group":"b","groupBy":"g","itemCount":1,"numericCount":0,"value":null}])"},
        {"inf makes maximum null", R"({"calculation":"maximum","field":"p"})", R"([{"p":"inf"},{"p":3}])", "[null]",
         "value"},
        {"inf makes sum null", R"({"calculation":"sum","field":"p"})", R"([{"p":"inf"},{"p":3}])", "[null]", "value"},
        {"minimum passes over nan", R"({"calculation":"minimum","field":"p"})", R"([{"p":"nan"},{"p":3},{"p":-2}])",
         "[-2.0]", "value"},
        {"all nan is null", R"({"calculation":"minimum","field":"p"})", R"([{"p":"nan"}])", "[null]", "value"},
        {"count with a field counts numbers", R"({"field":"p"})", R"([{"p":1},{"p":"x"}])",
         R"([{"calculation":"count","field":"p","group":"All items","groupBy":null,"itemCount":2,"numericCount":1,"value":2.0}])"},
        {"settings checked first", R"({"calculation":"median"})", "[]", "error:Choose a valid calculation.", nullptr},
        {"settings must be an object", "null", "[]", "error:Calculation settings must be an object.", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = run_local_item_operation("aggregate_items", value(c.settings), item_list(c.items));
        if (c.part && std::string_view(c.part) == "value" && result) {
            nlohmann::json values = nlohmann::json::array();
            for (const nlohmann::json& row : result->at("items"))
                values.push_back(row.at("value"));
            EXPECT_EQ(json::to_text(values), c.expected);
        } else {
            EXPECT_EQ(c.part && result ? member(result, c.part) : answer(result), c.expected);
        }
    }
}

}  // namespace
}  // namespace tovik::items
