#include <gtest/gtest.h>

#include "item_test_support.h"
#include "items/operations/compare_items.h"
#include "items/operations/merge_items.h"

namespace tovik::items {
namespace {

using testing::answer;
using testing::item_list;
using testing::member;
using testing::value;

Result<nlohmann::json> merge(const char* settings, const char* first, const char* second) {
    return merge_item_inputs(value(settings), {item_list(first), "run-now", "step-a"},
                             {item_list(second), "run-before", "step-b"}, "run-now");
}

TEST(MergeItemInputs, Behaviours) {
    struct Case {
        const char* name;
        const char* settings;
        const char* first;
        const char* second;
        std::string expected;
        const char* part;
    } const cases[] = {
        {"combine", R"({"matchBy":["url"]})", R"([{"url":"a","price":10,"seller":"x"}])",
         R"([{"url":"a","price":12,"color":"red"}])",
         R"(ok:{"items":[{"color":"red","price":12,"seller":"x","url":"a"}],"summary":{"behavior":"combine","firstCount":1,"inputSources":{"first_items":{"reusedHistoricalOutput":false,"runId":"run-now","stepRunId":"step-a"},"second_items":{"reusedHistoricalOutput":true,"runId":"run-before","stepRunId":"step-b"}},"matchBy":["url"],"matchedCount":1,"outputCount":1,"secondCount":1}})",
         nullptr},
        {"first group empty merges repeats of the second", R"({"matchBy":["url"],"mergeBehavior":"prefer_second"})",
         "[]", R"([{"url":"a","n":1},{"url":"b","n":2},{"url":"A ","n":3}])",
         R"([{"n":3,"url":"A "},{"n":2,"url":"b"}])", "items"},
        {"first-group repeats both stay; a match goes to the first", R"({"matchBy":["url"]})",
         R"([{"url":"a","n":1},{"url":"a","n":2}])", R"([{"url":"a","m":3}])",
         R"([{"m":3,"n":1,"url":"a"},{"n":2,"url":"a"}])", "items"},
        {"prefer first still counts", R"({"matchBy":["url"],"mergeBehavior":"prefer_first"})",
         R"([{"url":"a","n":1}])", R"([{"url":"a","n":2},{"url":"b"}])",
         R"({"items":[{"n":1,"url":"a"},{"url":"b"}],"matched":1})", "matched"},
        {"keys ignore case and spaces", R"({"matchBy":["url"],"mergeBehavior":"prefer_second"})",
         R"([{"url":"HTTP://X"}])", R"([{"url":"http://x "}])", R"([{"url":"http://x "}])", "items"},
        {"every detail must agree", R"({"matchBy":["url","seller"]})", R"([{"url":"a","seller":"x"}])",
         R"([{"url":"a","seller":"y"}])", R"([{"seller":"x","url":"a"},{"seller":"y","url":"a"}])", "items"},
        {"without the details only identical items", R"({"matchBy":["url"]})", R"([{"t":"A"}])",
         R"([{"t":"a"},{"t":"A","extra":1}])", R"([{"t":"A"},{"t":"a"},{"extra":1,"t":"A"}])", "items"},
        {"non-objects are replaced when combined", R"({"matchBy":["."]})", R"(["x"])", R"([" X "])", R"([" X "])",
         "items"},
        {"keep both", R"({"matchBy":["url"],"mergeBehavior":"keep_both"})", R"([{"url":"a"},{"url":"b"},{"url":"c"}])",
         R"([{"url":"a"},{"url":"b"}])", R"({"items":[{"url":"a"},{"url":"b"},{"url":"c"},{"url":"a"},{"url":"b"}],"matched":0})",
         "matched"},
        {"behavior in other case", R"({"matchBy":["url"],"mergeBehavior":"Combine"})", "[]", "[]",
         "error:Choose how matching items should be combined", nullptr},
        {"a number in matchBy", R"({"matchBy":["url",3]})", "[]", "[]",
         "error:Choose at least one detail that identifies a match", nullptr},
        {"matchBy checked first", R"({"matchBy":[],"mergeBehavior":"x"})", "[]", "[]",
         "error:Choose at least one detail that identifies a match", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = merge(c.settings, c.first, c.second);
        if (c.part && std::string_view(c.part) == "matched" && result)
            EXPECT_EQ(json::to_text(nlohmann::json{{"items", result->at("items")},
                                                   {"matched", result->at("summary").at("matchedCount")}}),
                      c.expected);
        else
            EXPECT_EQ(c.part && result ? member(result, c.part) : answer(result), c.expected);
    }
}

TEST(ItemIdentityKey, ByMatchSetting) {
    struct Case {
        const char* name;
        const char* settings;
        const char* item;
        std::string key;
    } const cases[] = {
        {"blank canonical falls to url", "{}", R"({"canonical_url":"  ","url":"HTTPS://X/A"})", "https://x/a"},
        {"canonical first", "{}", R"({"canonicalUrl":"c","url":"u"})", "c"},
        {"source url last", "{}", R"({"sourceUrl":"S"})", "s"},
        {"title", R"({"matchBy":"title"})", R"({"title":" Lamp ","url":"u"})", "lamp"},
        {"selected fields joined", R"({"matchBy":"selected_fields","matchFields":["a",1,"b"]})", R"({"a":"X","b":2})",
         "x\x1f" "2"},
        {"selected fields all empty", R"({"matchBy":"selected_fields","matchFields":["a","b"]})", R"({"C":"Z"})",
         R"({"C":"Z"})"},
        {"only numbers in matchFields", R"({"matchBy":"selected_fields","matchFields":[1]})", R"({"a":"X"})",
         R"({"a":"X"})"},
        {"no identifying detail", "{}", R"({"Title":"T"})", R"({"Title":"T"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(item_identity_key(value(c.item), value(c.settings)), c.key);
    }
}

TEST(DetectChangedFields, NewChangedUnchangedRemoved) {
    struct Case {
        const char* name;
        const char* settings;
        const char* current;
        std::optional<const char*> previous;
        std::string expected;
        const char* part;
    } const cases[] = {
        {"first comparison", "{}", R"([{"url":"a"}])", std::nullopt,
         R"(ok:{"comparison":{"changedItems":[],"newItems":[{"url":"a"}],"removedItems":[],"unchangedCount":0},"items":[{"url":"a"}],"summary":{"changedCount":0,"currentCount":1,"firstComparison":true,"newCount":1,"previousCount":0,"removedCount":0,"unchangedCount":0}})",
         nullptr},
        {"earlier run without items", "{}", R"([{"url":"a"}])", "[]",
         R"({"changedCount":0,"currentCount":1,"firstComparison":false,"newCount":1,"previousCount":0,"removedCount":0,"unchangedCount":0})",
         "summary"},
        {"any detail: 10 to 10.0 changes", "{}", R"([{"url":"A","price":10.0}])", R"([{"url":"a","price":10}])",
         R"(ok:{"comparison":{"changedItems":[{"after":{"price":10.0,"url":"A"},"before":{"price":10,"url":"a"},"changedFields":["Any detail"],"identity":"a"}],"newItems":[],"removedItems":[],"unchangedCount":0},"items":[{"price":10.0,"url":"A"}],"summary":{"changedCount":1,"currentCount":1,"firstComparison":false,"newCount":0,"previousCount":1,"removedCount":0,"unchangedCount":0}})",
         nullptr},
        {"watched price changes", R"({"changedFields":[" price ",""]})", R"([{"url":"a","price":10.0,"t":1}])",
         R"([{"url":"a","price":10,"t":2}])", R"([["price"]])", "fields"},
        {"watched title only", R"({"changedFields":["title"]})", R"([{"url":"a","price":10.0}])",
         R"([{"url":"a","price":10}])", "[]", "fields"},
        {"present on one side only", R"({"changedFields":["seller","gone"]})", R"([{"url":"a","seller":"x"}])",
         R"([{"url":"a"}])", R"([["seller"]])", "fields"},
        {"two current items against one earlier", R"({"changedFields":["p"]})",
         R"([{"url":"a","p":1},{"url":"a","p":2}])", R"([{"url":"a","p":1}])", R"([["p"]])", "fields"},
        {"new first, then changed; removed apart", "{}",
         R"([{"url":"c","v":2},{"url":"n"},{"url":"same"}])", R"([{"url":"c","v":1},{"url":"same"},{"url":"r"},{"url":"r"}])",
         R"({"items":[{"url":"n"},{"url":"c","v":2}],"removed":[{"url":"r"},{"url":"r"}],"unchanged":1})", "lists"},
        {"unknown matchBy", R"({"matchBy":"id"})", "[]", "[]", "error:Choose how Tovik should recognize the same item",
         nullptr},
        {"selected fields without fields", R"({"matchBy":"selected_fields","matchFields":[]})", "[]", "[]",
         "error:Choose at least one detail that identifies the same item", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<ItemList> previous;
        if (c.previous)
            previous = item_list(*c.previous);
        auto result = detect_changed_fields(value(c.settings), item_list(c.current), std::move(previous));
        std::string part = c.part ? c.part : "";
        if (part == "fields" && result) {
            nlohmann::json fields = nlohmann::json::array();
            for (const nlohmann::json& record : result->at("comparison").at("changedItems"))
                fields.push_back(record.at("changedFields"));
            EXPECT_EQ(json::to_text(fields), c.expected);
        } else if (part == "lists" && result) {
            EXPECT_EQ(json::to_text(nlohmann::json{{"items", result->at("items")},
                                                   {"removed", result->at("comparison").at("removedItems")},
                                                   {"unchanged", result->at("summary").at("unchangedCount")}}),
                      c.expected);
        } else {
            EXPECT_EQ(c.part && result ? member(result, c.part) : answer(result), c.expected);
        }
    }
}

}  // namespace
}  // namespace tovik::items
