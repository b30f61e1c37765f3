#include "items/operations/local_item_operations.h"

#include <gtest/gtest.h>

#include "item_test_support.h"

namespace tovik::items {
namespace {

using testing::answer;
using testing::item_list;
using testing::member;
using testing::value;

struct OperationCase {
    const char* name;
    const char* operation;
    const char* settings;
    const char* items;
    std::string expected;  // the whole answer, or only its `items` when `items_only`
    bool items_only = true;
};

void run_cases(std::span<const OperationCase> cases) {
    for (const OperationCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = run_local_item_operation(c.operation, value(c.settings), item_list(c.items));
        EXPECT_EQ(c.items_only && result ? member(result, "items") : answer(result), c.expected);
    }
}

TEST(LocalItemOperations, EmptyListsAndUnknownSteps) {
    const OperationCase cases[] = {
        {"sort", "sort_items", "{}", "[]",
         R"(ok:{"items":[],"summary":{"direction":"ascending","field":"title","inputCount":0}})", false},
        {"filter", "filter_items", "{}", "[]",
         R"(ok:{"items":[],"summary":{"inputCount":0,"keptCount":0,"removedCount":0}})", false},
        {"deduplicate", "deduplicate_items", "{}", "[]",
         R"(ok:{"items":[],"summary":{"inputCount":0,"keptCount":0,"matchBy":["url"],"removedCount":0}})", false},
        {"limit", "limit_items", "{}", "[]",
         R"(ok:{"items":[],"summary":{"inputCount":0,"keptCount":0,"maximum":10}})", false},
        {"edit with an unnamed mapping", "edit_fields", R"({"fields":[{"source":"title"}]})", "[]",
         R"(ok:{"items":[],"summary":{"inputCount":0,"keptOtherFields":true,"outputCount":0,"skippedCount":0}})",
         false},
        {"other letter case", "Sort_Items", "{}", "[]", "error:This local item operation is not implemented", false},
        {"not an item step", "open_page", "{}", R"([{"a":1}])", "error:This local item operation is not implemented",
         false},
    };
    run_cases(cases);
}

TEST(LocalItemOperations, SortItems) {
    const char* prices = R"([{"id":"ten","price":10},{"id":"nine","price":"9"},{"id":"na","price":"n/a"},{"id":"none"}])";
    const OperationCase cases[] = {
        {"title ascending by default", "sort_items", "{}", R"([{"title":"Beta"},{"title":"alpha"},{"title":"Gamma"}])",
         R"([{"title":"alpha"},{"title":"Beta"},{"title":"Gamma"}])"},
        {"numbers, then texts, then missing", "sort_items", R"({"field":"price"})", prices,
         R"([{"id":"nine","price":"9"},{"id":"ten","price":10},{"id":"na","price":"n/a"},{"id":"none"}])"},
        {"descending keeps missing last", "sort_items", R"({"field":"price","direction":"descending"})", prices,
         R"([{"id":"na","price":"n/a"},{"id":"ten","price":10},{"id":"nine","price":"9"},{"id":"none"}])"},
        {"missing first ascending", "sort_items", R"({"field":"price","missingValues":"first"})", prices,
         R"([{"id":"none"},{"id":"nine","price":"9"},{"id":"ten","price":10},{"id":"na","price":"n/a"}])"},
        {"missing first descending", "sort_items",
         R"({"field":"price","missingValues":"first","direction":"descending"})", prices,
         R"([{"id":"none"},{"id":"na","price":"n/a"},{"id":"ten","price":10},{"id":"nine","price":"9"}])"},
        {"ties keep order ascending", "sort_items", "{}", R"([{"title":"Apple","n":1},{"title":"apple","n":2}])",
         R"([{"n":1,"title":"Apple"},{"n":2,"title":"apple"}])"},
        {"ties keep order descending", "sort_items", R"({"direction":"descending"})",
         R"([{"title":"Apple","n":1},{"title":"apple","n":2}])", R"([{"n":1,"title":"Apple"},{"n":2,"title":"apple"}])"},
        {"the text 10 ties the number 10", "sort_items", R"({"field":"p"})", R"([{"p":"10"},{"p":10},{"p":9}])",
         R"([{"p":9},{"p":"10"},{"p":10}])"},
        {"null counts as missing, inf as text", "sort_items", R"({"field":"p"})",
         R"([{"p":null},{"p":"inf"},{"p":"b"},{"p":-1}])", R"([{"p":-1},{"p":"b"},{"p":"inf"},{"p":null}])"},
        {"a proper prefix comes first", "sort_items", R"({"field":"p"})", R"([{"p":"ab"},{"p":"a"}])",
         R"([{"p":"a"},{"p":"ab"}])"},
        {"nested path, non-object items missing", "sort_items", R"({"field":"a.b"})",
         R"([3,{"a":{"b":2}},{"a":{"b":1}}])", R"([{"a":{"b":1}},{"a":{"b":2}},3])"},
    };
    run_cases(cases);
}

TEST(LocalItemOperations, LimitItems) {
    const char* two = R"([{"n":1},{"n":2}])";
    const char* twelve = "[1,2,3,4,5,6,7,8,9,10,11,12]";
    const OperationCase cases[] = {
        {"more than the items", "limit_items", R"({"maximum":3})", two,
         R"(ok:{"items":[{"n":1},{"n":2}],"summary":{"inputCount":2,"keptCount":2,"maximum":3}})", false},
        {"keeps the first", "limit_items", R"({"maximum":1})", two, R"([{"n":1}])"},
        {"negative means ten", "limit_items", R"({"maximum":-5})", twelve, "[1,2,3,4,5,6,7,8,9,10]"},
        {"a float means ten", "limit_items", R"({"maximum":5.0})", twelve, "[1,2,3,4,5,6,7,8,9,10]"},
        {"a text means ten", "limit_items", R"({"maximum":"3"})", twelve, "[1,2,3,4,5,6,7,8,9,10]"},
        {"upper bound", "limit_items", R"({"maximum":10000})", two, R"([{"n":1},{"n":2}])"},
        {"above the bound", "limit_items", R"({"maximum":10001})", two,
         "error:Choose a maximum between 1 and 10,000 items", false},
        {"zero", "limit_items", R"({"maximum":0})", "[]", "error:Choose a maximum between 1 and 10,000 items", false},
    };
    run_cases(cases);
}

TEST(LocalItemOperations, FilterItems) {
    const char* items = R"([{"title":"Red bike","price":12},{"title":"Blue car","price":"40"},{"title":"Green"}])";
    const OperationCase cases[] = {
        {"rules that say nothing keep everything", "filter_items",
         R"({"rules":["  ",{"field":"title","value":""},{"operator":"equals"},7]})", items,
         R"(ok:{"items":[{"price":12,"title":"Red bike"},{"price":"40","title":"Blue car"},{"title":"Green"}],"summary":{"inputCount":3,"keptCount":3,"removedCount":0}})",
         false},
        {"any with a rule that matches nothing", "filter_items",
         R"({"matchMode":"any","rules":[{"field":"title","value":"boat"}]})", items,
         R"(ok:{"items":[],"summary":{"inputCount":3,"keptCount":0,"removedCount":3}})", false},
        {"all rules", "filter_items",
         R"({"rules":[{"field":"price","operator":"at_most","value":40},{"field":"title","value":"b"}]})", items,
         R"([{"price":12,"title":"Red bike"},{"price":"40","title":"Blue car"}])"},
        {"any rule", "filter_items",
         R"({"matchMode":"any","rules":[{"field":"title","operator":"equals","value":"green"},"bike"]})", items,
         R"([{"price":12,"title":"Red bike"},{"title":"Green"}])"},
        {"exists counts with an empty value", "filter_items", R"({"rules":[{"field":"price","operator":"exists"}]})",
         items, R"([{"price":12,"title":"Red bike"},{"price":"40","title":"Blue car"}])"},
        {"a false value still counts", "filter_items", R"({"rules":[{"field":"sold","value":false}]})",
         R"([{"sold":false},{"sold":true}])", R"([{"sold":false}])"},
    };
    run_cases(cases);
}

TEST(LocalItemOperations, DeduplicateItems) {
    const OperationCase cases[] = {
        {"url up to case and spaces", "deduplicate_items", "{}",
         R"([{"url":"https://a.example/X","n":1},{"url":" HTTPS://A.EXAMPLE/x ","n":2},{"url":"https://b.example","n":3}])",
         R"(ok:{"items":[{"n":1,"url":"https://a.example/X"},{"n":3,"url":"https://b.example"}],"summary":{"inputCount":3,"keptCount":2,"matchBy":["url"],"removedCount":1}})",
         false},
        {"without the detail only identical items", "deduplicate_items", "{}",
         R"([{"t":"A"},{"t":"a"},{"t":"A"}])", R"([{"t":"A"},{"t":"a"}])"},
        {"keep last", "deduplicate_items", R"({"keep":"last"})",
         R"([{"url":"u","n":1},{"url":"v","n":2},{"url":"U","n":3}])", R"([{"n":2,"url":"v"},{"n":3,"url":"U"}])"},
        {"several paths; non-texts skipped", "deduplicate_items", R"({"matchBy":["a",3,"b"]})",
         R"([{"a":1,"b":1},{"a":1,"b":2},{"a":1,"b":1.0},{"a":1,"b":1}])",
         R"(ok:{"items":[{"a":1,"b":1},{"a":1,"b":2},{"a":1,"b":1.0}],"summary":{"inputCount":4,"keptCount":3,"matchBy":["a","b"],"removedCount":1}})",
         false},
        {"only non-texts means url", "deduplicate_items", R"({"matchBy":[1]})", R"([{"url":"x"},{"url":"X"}])",
         R"([{"url":"x"}])"},
    };
    run_cases(cases);
}

TEST(LocalItemOperations, EditFields) {
    const char* item = R"([{"title":"Lamp","price":5,"extra":true}])";
    const OperationCase cases[] = {
        {"moves a detail to its new name", "edit_fields", R"({"fields":[{"source":"title","name":"Headline"}]})", item,
         R"(ok:{"items":[{"Headline":"Lamp","extra":true,"price":5}],"summary":{"inputCount":1,"keptOtherFields":true,"outputCount":1,"skippedCount":0}})",
         false},
        {"only mapped details", "edit_fields",
         R"({"keepOtherFields":false,"fields":[{"source":" price ","name":" cost "},{"name":"kind","value":"lamp"}]})",
         item, R"([{"cost":5,"kind":"lamp"}])"},
        {"a blank value falls back to the source", "edit_fields",
         R"({"fields":[{"source":"price","name":"price","value":"   "}]})", item,
         R"([{"extra":true,"price":5,"title":"Lamp"}])"},
        {"a fixed value wins and the source moves", "edit_fields",
         R"({"fields":[{"source":"price","name":"cost","value":0}]})", item, R"([{"cost":0,"extra":true,"title":"Lamp"}])"},
        {"leave blank", "edit_fields", R"({"fields":[{"source":"seller","name":"seller"}]})", item,
         R"([{"extra":true,"price":5,"seller":null,"title":"Lamp"}])"},
        {"a dotted name is one key", "edit_fields", R"({"keepOtherFields":false,"fields":[{"source":"a.b","name":"x.y"}]})",
         R"([{"a":{"b":null}}])", R"([{"x.y":null}])"},
        {"skip item", "edit_fields", R"({"missingFields":"skip_item","fields":[{"source":"price","name":"price"}]})",
         R"([{"price":1},{"title":"no price"},{"price":null}])",
         R"(ok:{"items":[{"price":1},{"price":null}],"summary":{"inputCount":3,"keptOtherFields":true,"outputCount":2,"skippedCount":1}})",
         false},
        {"stop", "edit_fields", R"({"missingFields":"stop","fields":[{"source":" price ","name":"p"}]})",
         R"([{"price":1},{"title":"x"}])", "error:\u201cprice\u201d is missing from an item", false},
        {"stop without a source", "edit_fields", R"({"missingFields":"stop","fields":[{"name":"p"}]})", R"([{}])",
         "error:\u201c\u201d is missing from an item", false},
        {"an unnamed mapping with items", "edit_fields", R"({"fields":[{"source":"title","name":"  "}]})", item,
         "error:Give every item detail a clear name", false},
        {"a mapping that is no object", "edit_fields", R"({"fields":["title"]})", item,
         "error:Give every item detail a clear name", false},
        {"no fields", "edit_fields", R"({"fields":[]})", "[]", "error:Add at least one item detail", false},
        {"fields not a list", "edit_fields", R"({"fields":{}})", "[]", "error:Add at least one item detail", false},
        {"unknown missing choice", "edit_fields", R"({"missingFields":"drop","fields":[{"name":"a"}]})", "[]",
         "error:Choose what should happen when a detail is missing", false},
        {"a missing choice that is no text", "edit_fields", R"({"missingFields":3,"fields":[{"name":"a"}]})",
         R"([{}])", R"([{"a":null}])"},
        {"non-object items start empty", "edit_fields", R"({"fields":[{"name":"a","value":1}]})", R"(["text"])",
         R"([{"a":1}])"},
    };
    run_cases(cases);
}

}  // namespace
}  // namespace tovik::items
