// Item values bound into a repeated step's settings.

#include "repeat_items/item_bindings.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "json/writer.h"

namespace tovik::repeat_items {
namespace {

TEST(ItemBindings, WholeValuesEmbeddedValuesAndTheirRefusals) {
    // The item holds one value of each JSON kind, because the kind decides whether a value may
    // stand inside other text.
    nlohmann::json item = MUST(json::parse(R"({"price":12.5,"ok":true,"none":null,"list":[],"tags":["a","b"],
        "url":"https://shop.example/1","nested":{"deep":{"name":"x"}}})"));
    struct Case {
        const char* name;
        const char* setting;
        // Counted from zero, while messages count from one: index 2 binds as 2 but is reported as
        // "Item 3".
        size_t index;
        // Holds JSON text or an error message; null stands for the whole item.
        const char* expected;
    };
    // A setting that is one binding and nothing else keeps the value's JSON type, so tags stays a
    // list and index gives the number 2. With other text or a second binding beside it the result
    // is text, as "a" and "b" become "ab".
    const Case cases[] = {
        {"the whole item", R"("{{item}}")", 0, nullptr},
        {"the index with spaces inside", R"("{{ index }}")", 2, "2"},
        {"a number inside text", R"("Price: {{item.price}}")", 0, R"("Price: 12.5")"},
        {"a boolean inside text", R"("Price: {{item.ok}}")", 0, R"("Price: true")"},
        {"null inside text", R"("Price: {{item.none}}")", 0,
         "Only text, numbers and true/false item values can be embedded in other text."},
        {"a list inside text", R"("Tags: {{item.tags}}")", 0,
         "Only text, numbers and true/false item values can be embedded in other text."},
        {"a whole-value list", R"("{{item.tags}}")", 0, R"(["a","b"])"},
        {"an array index", R"("{{item.tags.+1}}")", 0, R"("b")"},
        {"an unclosed binding", R"("Open {{item.url")", 0, "An item binding is incomplete."},
        {"two bindings are text", R"("{{item.tags.0}}{{item.tags.1}}")", 0, R"("ab")"},
        {"deep paths inside objects and lists", R"({"k":["{{item.nested.deep.name}}",3,null]})", 0,
         R"({"k":["x",3,null]})"},
        {"an index past an empty list", R"("{{item.list.0}}")", 0,
         "Item 1 has no list.0 value required by a repeated step."},
        {"a missing key of the third item", R"("{{item.size}}")", 2,
         "Item 3 has no size value required by a repeated step."},
        {"another word", R"("{{items}}")", 0, "The item binding is not supported."},
        {"closing braces alone are kept", R"("a }} b")", 0, R"("a }} b")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto bound = bind_item_values(MUST(json::parse(c.setting)), item, c.index);
        // Text results keep their JSON quotes here, which tells them apart from a bare number or
        // an error message.
        std::string got = bound ? json::to_text(*bound) : bound.error();
        EXPECT_EQ(got, c.expected ? std::string(c.expected) : json::to_text(item));
    }
}

}  // namespace
}  // namespace tovik::repeat_items
