// Custom workflow actions: worker steps shown as custom nodes, connections derived from
// ports, page links around an inserted node and the recipe's message strategy.

#include "workers/editor/custom_workflow_actions.h"

#include <optional>

#include <gtest/gtest.h>

#include "workers/plan_store_support.h"

namespace tovik::workers {
namespace {

using testing::custom_step;
using testing::link;
using testing::plan_of;

// Checks three kinds of conversion: a worker step into a custom node, ports into connections, and
// recipe text into a yes or no. The first needs this store fixture, because
// plan_step_for_custom_action takes the database and a worker read from it. It has three outcomes:
// a node, an empty optional for a function that is not custom, and an error for bad settings. The
// port and recipe tests work on plain values and use no fixture.
class CustomWorkflowActions : public testing::PlanStore {};

TEST_F(CustomWorkflowActions, WorkerStepsOfCustomFunctionsBecomeNodes) {
    add_worker({.id = "bare"});
    add_worker({.id = "signed-in", .browser_profile_id = "p1"});
    records::WorkerStep click = {"c1", "bare", 0, "click", "Press buy", R"({"selector":"#buy","onFailure":"pause"})",
                                 true, 1, 1};
    // The last argument sets the node's order, so it is 3 here although the worker step has
    // position 0. The node id is the step id behind "plan-".
    auto node = MUST(plan_step_for_custom_action(db, worker("bare"), click, 3));
    ASSERT_TRUE(node.has_value());
    EXPECT_EQ(node->id, "plan-c1");
    EXPECT_EQ(node->order, 3);
    EXPECT_EQ(node->approval_policy, "ask_first");
    EXPECT_EQ(node->configuration["onFailure"], "pause");
    EXPECT_EQ(node->configuration["nodeKind"], "browser");
    EXPECT_EQ(node->completion_behavior, "Ask for approval, then click the selected website target.");
    // The worker "bare" has no browser profile, and a click needs a website, so the missing
    // connection is reported last in the list.
    EXPECT_EQ(node->setup_requirements.back(), "Connect the website before running this step.");

    records::WorkerStep save = {"s1", "signed-in", 0, "save_result", "Keep", "{}", true, 1, 1};
    std::optional<records::ResponsibilityPlanStep> save_node =
        MUST(plan_step_for_custom_action(db, worker("bare"), save, 0));
    ASSERT_TRUE(save_node.has_value());
    EXPECT_TRUE(save_node->setup_requirements.empty());
    records::WorkerStep shot = {"s2", "signed-in", 0, "capture_screenshot", "Shot", "{}", true, 1, 1};
    std::optional<records::ResponsibilityPlanStep> shot_node =
        MUST(plan_step_for_custom_action(db, worker("signed-in"), shot, 0));
    ASSERT_TRUE(shot_node.has_value());
    // This worker has profile "p1", so nothing is left to connect.
    EXPECT_TRUE(shot_node->setup_requirements.empty());

    records::WorkerStep filter = {"f1", "bare", 0, "filter_items", "Keep", "{}", true, 1, 1};
    // An empty optional is a success, not an error: the caller learns that the step is not a
    // custom node.
    EXPECT_FALSE(MUST(plan_step_for_custom_action(db, worker("bare"), filter, 0)).has_value());
    // "[]" parses but is not an object, while "{" below does not parse at all. The two get
    // different messages, both quoting the step's title.
    click.config_json = "[]";
    EXPECT_EQ(plan_step_for_custom_action(db, worker("bare"), click, 0).error(),
              "\u201CPress buy\u201D needs structured action settings.");
    click.config_json = "{";
    EXPECT_EQ(plan_step_for_custom_action(db, worker("bare"), click, 0).error(),
              "\u201CPress buy\u201D has unreadable action settings.");
}

TEST(CustomWorkflowPorts, EachInputComesFromTheNearestEarlierEnabledProducer) {
    auto plan = plan_of({custom_step("open", "open_page"), custom_step("old", "open_page"),
                         custom_step("links", "extract_links"), custom_step("save", "save_result")});
    // Disabling "old" makes the nearest page producer before "links" unusable, so its page has to
    // come from "open" instead. "save" then takes items from "links", which gives two connections
    // in all.
    plan.steps[1].enabled = false;
    ASSERT_TRUE(connect_plan_steps_by_ports(plan));
    ASSERT_EQ(plan.connections.size(), 2u);
    EXPECT_EQ(plan.connections[0].id, "connection:open:web_page:links:web_page");
    EXPECT_EQ(plan.connections[1].id, "connection:links:items:save:items");
}

TEST(CustomWorkflowPorts, AnInsertedPageNodeTakesOverThePageLinks) {
    auto plan = plan_of({custom_step("open", "open_page"), custom_step("read", "extract_text")});
    plan.connections = {link("open", "web_page", "read"), link("open", "items", "read")};
    // Only the web_page link moves to the inserted node. The items link from the same step to the
    // same step stays where it was.
    reroute_page_connections(plan, 1, custom_step("pause", "wait"));
    EXPECT_EQ(plan.connections[0].id, "connection:pause:web_page:read:web_page");
    EXPECT_EQ(plan.connections[0].from_step_id, "pause");
    EXPECT_EQ(plan.connections[1].from_step_id, "open");

    auto unchanged = plan;
    reroute_page_connections(unchanged, 1, custom_step("save", "save_result"));
    // A save node does not take over the page link, which still starts at "pause" from the call
    // before.
    EXPECT_EQ(unchanged.connections[0].from_step_id, "pause");
}

TEST(CustomWorkflowRecipes, OnlyAnExactAiStrategyCounts) {
    // The strategy sits in the second stage, so a first stage without one must not end the search.
    EXPECT_TRUE(recipe_has_ai_message_strategy(R"({"stages":[{},{"messageStrategy":{"strategy":"ai_generated"}}]})"));
    EXPECT_FALSE(recipe_has_ai_message_strategy(R"({"stages":[{"messageStrategy":{"strategy":"AI_generated"}}]})"));
    // Stages in the wrong shape, unreadable text and a missing recipe all count as no, without an
    // error.
    EXPECT_FALSE(recipe_has_ai_message_strategy(R"({"stages":{}})"));
    EXPECT_FALSE(recipe_has_ai_message_strategy("not json"));
    EXPECT_FALSE(recipe_has_ai_message_strategy(std::nullopt));
}

}  // namespace
}  // namespace tovik::workers
