// The small routines over plan graphs: connection identities, merge sources, output keys
// and the loop search.

#include "workers/plans/plan_graph.h"

#include <gtest/gtest.h>

#include "workers/plan_test_support.h"

namespace tovik::workers {
namespace {

using testing::custom_step;
using testing::link;
using testing::plan_step;

TEST(PlanGraph, ConnectionIdentityNamesBothEndsAndKeys) {
    // The id joins the first four arguments with colons behind a fixed prefix, so two links
    // between the same steps stay distinct as long as one of their keys differs.
    auto connection = new_node_connection("a", "items", "b", "first_items", "items", "artifact", true);
    EXPECT_EQ(connection.id, "connection:a:items:b:first_items");
    EXPECT_EQ(connection.input_key, "first_items");
    EXPECT_TRUE(connection.required);
}

TEST(PlanGraph, MergeSourcesAreTrimmedTexts) {
    auto merge = plan_step("m", "merge_items");
    // The padding shows the trimming, and the number 7 shows that a source which is not text reads
    // as empty instead of failing or being turned into "7". The filter step adds no entry, hence
    // one result for two steps.
    merge.configuration = {{"firstSourceStepId", "  a "}, {"secondSourceStepId", 7}};
    auto sources = merge_node_sources(std::vector{plan_step("x", "filter_items"), merge});
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources[0].step_id, "m");
    EXPECT_EQ(sources[0].first_source, "a");
    EXPECT_EQ(sources[0].second_source, "");
}

TEST(PlanGraph, OutputKeysOfCustomNodesFollowTheirFunction) {
    auto types = steps::list_plan_step_types();
    auto keys = step_output_keys(types, custom_step("c", "extract_links"));
    EXPECT_EQ(std::vector<std::string_view>(keys.begin(), keys.end()), std::vector<std::string_view>{"items"});
    // A function without outputs and an unknown step type both give an empty list, so callers
    // cannot tell the two apart by it.
    EXPECT_TRUE(step_output_keys(types, custom_step("c", "submit_form")).empty());
    EXPECT_TRUE(step_output_keys(types, plan_step("x", "no_such_type")).empty());
}

TEST(PlanGraph, FindsTheFirstStepWithAnId) {
    // Two steps share the id "b" at indexes 1 and 2, and the lower index must win.
    std::vector steps = {plan_step("a", "filter_items"), plan_step("b", "filter_items"), plan_step("b", "sort_items")};
    EXPECT_EQ(find_plan_step_index(steps, "b"), 1u);
    EXPECT_FALSE(find_plan_step_index(steps, "c"));
}

// A long chain of connected steps is searched without recursion.
TEST(PlanGraph, LoopSearchHandlesDeepChains) {
    records::ResponsibilityPlanDefinition chain;
    constexpr int length = 100000;
    for (int index = 0; index < length; ++index) {
        chain.steps.emplace_back().id = "s" + std::to_string(index);
        if (index > 0)
            chain.connections.push_back(link("s" + std::to_string(index - 1), "items", "s" + std::to_string(index)));
    }
    EXPECT_FALSE(plan_connections_form_loop(chain));
    // The closing link returns to s1, not s0, so the loop does not contain the first step: a
    // search starting at s0 has to notice a return to any step on its path, not just to its start.
    chain.connections.push_back(link("s" + std::to_string(length - 1), "items", "s1"));
    EXPECT_TRUE(plan_connections_form_loop(chain));
}

}  // namespace
}  // namespace tovik::workers
