/*
 * Checks that `contains` finds a value only if it equals a whole element, with letter case kept.
 */
#include "support/text_lists.h"

#include <gtest/gtest.h>

#include <array>
#include <string_view>

namespace tovik::support {
namespace {

TEST(TextLists, HoldsOnlyWholeEqualNames) {
    constexpr std::array<std::string_view, 3> kinds = {"click", "enter_text", ""};
    struct Case {
        const char* name;
        std::string_view value;
        bool held;
    };
    const Case cases[] = {
        {"an element", "enter_text", true},
        {"the empty element", "", true},
        {"a prefix of an element", "enter", false},
        {"an element with more after it", "clicks", false},
        {"letter case differs", "Click", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(contains(kinds, c.value), c.held);
        // The same elements given in braces, which must stay equal to `kinds` as both share the
        // expected answer.
        EXPECT_EQ(contains({"click", "enter_text", ""}, c.value), c.held);
    }
    // The empty text is held only where it is an element.
    EXPECT_FALSE(contains(std::span<const std::string_view>(), ""));
}

}  // namespace
}  // namespace tovik::support
