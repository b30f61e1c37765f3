// The ordering of JSON items by an integer member: ascending, stable, unusable keys last.

#include <gtest/gtest.h>

#include <vector>

#include <nlohmann/json.hpp>

#include "json/integer_key_order.h"

namespace tovik::json {
namespace {

// Items "a" and "e" share priority 3 and keep their input order after -1. Fractions, strings, a
// missing key, a non-object and even 2.0 count as unusable, as does a value beyond the signed
// 64-bit range. The greatest signed value, in "i", ties with these instead of preceding them.
TEST(IntegerKeyOrder, AscendingAndStableWithUnusableKeysLast) {
    using nlohmann::json;
    std::vector<json> items = {
        {{"n", "a"}, {"priority", 3}},          {{"n", "b"}},
        {{"n", "c"}, {"priority", -1}},         {{"n", "d"}, {"priority", 2.5}},
        {{"n", "e"}, {"priority", 3}},          {{"n", "f"}, {"priority", 2.0}},
        {{"n", "g"}, {"priority", "1"}},        {{"n", "h"}, {"priority", 18446744073709551615u}},
        {{"n", "i"}, {"priority", 9223372036854775807}}, json("not an object"),
    };
    sort_json_items_by_integer_key(items, "priority");
    std::vector<json> names;
    for (const json& item : items)
        names.push_back(item.is_object() ? item["n"] : item);
    EXPECT_EQ(json(names), json::parse(R"(["c","a","e","b","d","f","g","h","i","not an object"])"));
}

}  // namespace
}  // namespace tovik::json
