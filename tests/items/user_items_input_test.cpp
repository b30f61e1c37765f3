// The items a person provides to a create-items step: each limit at its edge, through the
// settings check and through the check of a list held apart from its settings.

#include "items/operations/user_items_input.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "json/writer.h"

namespace tovik::items {
namespace {

// A list `levels` deep around one value: [[...[1]...]], the list itself counted.
nlohmann::json nested(int levels) {
    nlohmann::json value = 1;
    for (int i = 0; i < levels; ++i)
        value = nlohmann::json::array({value});
    return value;
}

// Strings whose list is exactly `bytes` long as compact JSON.
nlohmann::json of_bytes(std::size_t bytes) {
    // ["x...x"] is the string's length and four bytes.
    return nlohmann::json::array({std::string(bytes - 4, 'x')});
}

TEST(ProvidedItems, EachLimitHoldsAtItsEdgeAndRefusesOneBeyond) {
    const std::string too_many = "Provide at most 1,000 items and 256 KiB of item data.";
    const std::string too_deep = "The provided items are too deeply nested or complex.";
    // The list, 499 lists of 99 numbers and their numbers are 49,901 values.
    const auto values = [](int more) {
        nlohmann::json items = nlohmann::json::array();
        for (int i = 0; i < 499; ++i)
            items.push_back(nlohmann::json(std::vector<int>(99, 0)));
        for (int i = 0; i < more; ++i)
            items.push_back(0);
        return items;
    };
    struct Case {
        const char* name;
        nlohmann::json items;
        std::string refusal;  // empty: accepted
    };
    const Case cases[] = {
        {"1,000 items", nlohmann::json(std::vector<int>(1000, 1)), ""},
        {"1,001 items", nlohmann::json(std::vector<int>(1001, 1)), too_many},
        {"256 KiB", of_bytes(262144), ""},
        {"a byte more", of_bytes(262145), too_many},
        {"32 levels below the list", nlohmann::json::array({nested(31)}), ""},
        {"33 levels below the list", nlohmann::json::array({nested(32)}), too_deep},
        {"50,000 values", values(99), ""},
        {"50,001 values", values(100), too_deep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto validated = validate_user_items_input({{"items", c.items}});
        auto checked = check_provided_items(c.items.get_ref<const nlohmann::json::array_t&>());
        if (c.refusal.empty()) {
            ASSERT_TRUE(validated.has_value()) << validated.error();
            EXPECT_TRUE(checked.has_value()) << checked.error();
            EXPECT_EQ(tovik::json::to_text((*validated)["items"]), tovik::json::to_text(c.items));
            EXPECT_EQ((*validated)["summary"],
                      (nlohmann::json{{"providedCount", c.items.size()}, {"source", "provided_items"}}));
        } else {
            ASSERT_FALSE(validated.has_value());
            EXPECT_EQ(validated.error(), c.refusal);
            ASSERT_FALSE(checked.has_value());
            EXPECT_EQ(checked.error(), c.refusal);
        }
    }
}

TEST(ProvidedItems, TheSettingsNeedAListAndATrueOrFalseRequirement) {
    struct Case {
        const char* name;
        nlohmann::json settings;
        const char* refusal;
    };
    const Case cases[] = {
        {"no items", nlohmann::json::object(), "Provide a list of items before running this step."},
        {"items not a list", {{"items", {{"a", 1}}}}, "Provide a list of items before running this step."},
        {"not an object", nlohmann::json::array(), "Provide a list of items before running this step."},
        {"requirement as text", {{"items", nlohmann::json::array()}, {"requiresUserItems", "yes"}},
         "The input setup requirement must be true or false."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto validated = validate_user_items_input(c.settings);
        ASSERT_FALSE(validated.has_value());
        EXPECT_EQ(validated.error(), c.refusal);
    }
    EXPECT_TRUE(validate_user_items_input({{"items", nlohmann::json::array()}, {"requiresUserItems", true}}).has_value());
}

}  // namespace
}  // namespace tovik::items
