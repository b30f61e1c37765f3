// The type of a list of items learnt from items a run produced: what it declares, and the
// items it declines to describe.

#include "task_calls/callables/observed_item_type.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "records/engine/json_forms.h"
#include "records/task_calls/callable_types.h"
#include "support/result.h"
#include "task_calls/callables/callable_limits.h"

namespace tovik::task_calls {
namespace {

using nlohmann::json;

// Each type that is given goes full circle: it is learnt from the items, read back as a declared
// type, compared field by field, and then used to check the same items.
TEST(ObservedItemType, DeclaresEveryFieldOptionalAndMatchesItsOwnItems) {
    struct Case {
        const char* name;
        const char* items;
        const char* fields;  // the declared fields of an item, or "none" when no type is given
    };
    // A name seen with 3 and 2.5 widens to number, while 2 alone stays integer. Texts get the
    // bound 100000 however short they are. A number and a text under one name share no type, so
    // the whole list gets none.
    const Case cases[] = {
        {"texts and numbers, whole and not", R"([{"title":"A","price":3},{"title":"B","price":2.5}])",
         R"({"price":{"dataType":{"type":"number"},"required":false},
             "title":{"dataType":{"maxChars":100000,"type":"text"},"required":false}})"},
        {"a field only some items have", R"([{"url":"u"},{"url":"v","seen":true}])",
         R"({"seen":{"dataType":{"type":"boolean"},"required":false},
             "url":{"dataType":{"maxChars":100000,"type":"text"},"required":false}})"},
        {"nested details", R"([{"card":{"rooms":2}}])",
         R"({"card":{"dataType":{"fields":{"rooms":{"dataType":{"type":"integer"},"required":false}},"type":"object"},
             "required":false}})"},
        {"no items", "[]", "none"},
        {"plain texts", R"(["a","b"])", "none"},
        {"two kinds under one name", R"([{"price":3},{"price":"three"}])", "none"},
        {"a name no interface can declare", R"([{"source-page":"x"}])", "none"},
        {"nested deeper than an interface type may be", R"([{"a":{"b":{"c":{"d":{"e":{"f":{"g":1}}}}}}}])", "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const json items = json::parse(c.items);
        auto type = observed_item_list_type(items);
        // The string_view makes this a comparison of characters instead of pointers. "none" is not
        // JSON, so these cases must leave before the parse below.
        if (std::string_view(c.fields) == "none") {
            EXPECT_FALSE(type.has_value());
            continue;
        }
        ASSERT_TRUE(type.has_value());
        auto declared = records::read_from_value<records::DataType>(*type);
        ASSERT_TRUE(declared) << declared.error();
        // Both sides are parsed JSON, so spacing and key order in the table do not matter.
        EXPECT_EQ(records::to_value(*declared)["items"]["fields"], json::parse(c.fields));
        // The item {"url":"u"} lacks "seen" and passes only because observed fields are declared
        // optional.
        EXPECT_TRUE(check_typed_value(*declared, items));
    }
}

}  // namespace
}  // namespace tovik::task_calls
