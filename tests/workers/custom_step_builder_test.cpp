// Putting a node into the editor's plan: the items link from the node before it, and the
// small readers the editor's neighbours share.

#include "workers/editor/custom_step_builder.h"

#include <gtest/gtest.h>

#include "workers/plan_test_support.h"

namespace tovik::workers {
namespace {

using testing::custom_step;
using testing::link;
using testing::plan_of;
using testing::plan_step;

// Inserts steps into small plans with link_items_from_previous_node and checks both the step order
// and the item connections that result. What happens to an existing link depends on whether the
// inserted step takes items, gives them, or both. The remaining tests cover readers that tolerate
// unsuitable input and the filling of item steps from input defaults. They all work on values in
// memory, so no store is needed.
TEST(CustomStepBuilder, ASavingNodeAfterACollectingNodeTakesItsItems) {
    auto plan = plan_of({custom_step("links", "extract_links"), plan_step("next", "filter_items")});
    plan.connections = {link("links", "items", "next")};
    link_items_from_previous_node(plan, 1, custom_step("save", "save_result"));
    ASSERT_EQ(plan.steps[1].id, "save");
    ASSERT_EQ(plan.connections.size(), 2u);
    // The save node hands on no items, so the next step keeps its link.
    EXPECT_EQ(plan.connections[0].id, "connection:links:items:next:items");
    EXPECT_EQ(plan.connections[1].id, "connection:links:items:save:items");
    EXPECT_EQ(plan.connections[1].connection_kind, "artifact");
}

TEST(CustomStepBuilder, AStepThatTakesAndGivesItemsMovesTheExistingLink) {
    auto plan = plan_of({plan_step("a", "create_items"), plan_step("c", "filter_items")});
    plan.connections = {link("a", "items", "c")};
    // Step b gives items as well, so the link a to c now starts at b, and a new link a to b is
    // added behind it. The result is the chain a, b, c, with the ids rebuilt from the new ends.
    link_items_from_previous_node(plan, 1, plan_step("b", "sort_items"));
    ASSERT_EQ(plan.connections.size(), 2u);
    EXPECT_EQ(plan.connections[0].id, "connection:b:items:c:items");
    EXPECT_EQ(plan.connections[1].id, "connection:a:items:b:items");
}

TEST(CustomStepBuilder, NoLinkForMergesDisabledStepsOrTheFirstPlace) {
    // Variant 0 inserts a merge, variant 1 a disabled step, and variant 2 a step at place 0, where
    // nothing comes before it. The step still goes into the plan each time; only the link is left
    // out.
    for (int variant = 0; variant < 3; ++variant) {
        SCOPED_TRACE(variant);
        auto plan = plan_of({plan_step("a", "create_items")});
        auto inserted = plan_step("b", variant == 0 ? "merge_items" : "sort_items");
        inserted.enabled = variant != 1;
        link_items_from_previous_node(plan, variant == 2 ? 0 : 1, inserted);
        EXPECT_TRUE(plan.connections.empty());
        EXPECT_EQ(plan.steps.size(), 2u);
    }
    auto far = plan_of({plan_step("a", "create_items")});
    // Place 9 lies past the end of a plan with one step, so the step is appended at place 1.
    link_items_from_previous_node(far, 9, plan_step("b", "sort_items"));
    EXPECT_EQ(far.steps[1].id, "b");
}

TEST(CustomStepBuilder, SmallReaders) {
    auto steps = std::vector{plan_step("x", "filter_items"), custom_step("open", "open_page"),
                             plan_step("search", "search_collect")};
    EXPECT_EQ(find_page_opening_step(steps)->id, "open");
    // Callers must allow for null, which is the answer when no step opens a page.
    EXPECT_EQ(find_page_opening_step(std::vector{plan_step("x", "filter_items")}), nullptr);
    // The number 3 is dropped without failing the read, and the texts around it keep their order.
    EXPECT_EQ(collect_origins({{"origins", {"https://a.example", 3, "https://b.example"}}}),
              (std::vector<std::string>{"https://a.example", "https://b.example"}));
    // A bare text is not taken as a list of one origin.
    EXPECT_TRUE(collect_origins({{"origins", "https://a.example"}}).empty());
}

TEST(CustomStepBuilder, InputDefaultsFillTheirItemSteps) {
    auto owner = plan_step("provide", "create_items");
    // This id ties the plan step to the portable step "step-1", so the default aimed at that step
    // reaches both copies of the configuration.
    owner.worker_step_ids = {"step-1"};
    std::vector plan_steps = {owner};
    std::vector<records::PortableMarketplaceStep> portable(2);
    portable[0] = {"step-1", 0, "create_items", "Items", {{"items", nlohmann::json::array()}}, true};
    portable[1] = {"step-2", 1, "create_items", "More", {{"items", nlohmann::json::array()}}, true};
    std::vector<records::InputPort> inputs(2);
    inputs[0].default_value = nlohmann::json::array({"first"});
    inputs[0].targets = {records::ActionConfigTarget{"step-1", "/items"}};
    // A required input without a default has nothing to fill in, so its target step is marked as
    // needing items from the user.
    inputs[1].required = true;
    inputs[1].targets = {records::ActionConfigTarget{"step-2", "/items"}};
    fill_create_items_inputs(plan_steps, portable, inputs);
    EXPECT_EQ(portable[0].config["items"], nlohmann::json::array({"first"}));
    EXPECT_EQ(plan_steps[0].configuration["items"], nlohmann::json::array({"first"}));
    EXPECT_EQ(portable[1].config["requiresUserItems"], true);
}

}  // namespace
}  // namespace tovik::workers
