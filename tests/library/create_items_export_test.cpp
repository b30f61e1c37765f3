// Leaving the user's own items out of a shared item-list step.

#include "library/create_items_export.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tovik::library {
namespace {

using nlohmann::json;

// A change needs both the create_items type and a non-empty items array. The list is then emptied
// and requiresUserItems set to true, even over an explicit false, while other settings such as the
// label stay.
TEST(StripCreateItemsForExport, EmptiesOnlyANonEmptyItemList) {
    const json three = json::array({{{"title", "A"}}, {{"title", "B"}}, {{"title", "C"}}});
    struct Case {
        const char* name;
        const char* step_type;
        json settings;
        json expected;
    } const cases[] = {
        {"three items", "create_items", {{"items", three}, {"label", "Mine"}},
         {{"items", json::array()}, {"label", "Mine"}, {"requiresUserItems", true}}},
        {"asks again when it said no", "create_items", {{"items", three}, {"requiresUserItems", false}},
         {{"items", json::array()}, {"requiresUserItems", true}}},
        {"empty list", "create_items", {{"items", json::array()}}, {{"items", json::array()}}},
        {"no list", "create_items", {{"label", "Mine"}}, {{"label", "Mine"}}},
        {"not a list", "create_items", {{"items", "A, B"}}, {{"items", "A, B"}}},
        {"settings not an object", "create_items", three, three},
        {"another step type", "sort_items", {{"items", three}}, {{"items", three}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The function edits its argument in place and the table is const, so each case works on a
        // copy.
        json settings = c.settings;
        strip_create_items_for_export(c.step_type, settings);
        // Comparing the whole value also catches a stray addition, such as requiresUserItems
        // appearing beside a list that was already empty.
        EXPECT_EQ(settings, c.expected);
    }
}

}  // namespace
}  // namespace tovik::library
