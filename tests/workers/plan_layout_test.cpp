// The layout of plans: the default workstream of any plan, and the fixed plan of a
// Marketing assistant with its workstreams, planned nodes and connections.

#include "workers/plans/plan_layout.h"

#include <gtest/gtest.h>

#include "workers/plans/initial_plan.h"
#include "workers/plan_store_support.h"

namespace tovik::workers {
namespace {

using testing::plan_of;
using testing::plan_step;

class PlanLayout : public testing::PlanStore {
protected:
    void SetUp() override {
        add_worker({.id = "m1", .name = "Launch", .template_id = "marketing-assistant", .template_version = 1});
        // Both stages carry the same capability, so a step tied to it must collect both stage ids,
        // in recipe order.
        add_recipe("m1", R"({"id":"r","version":1,"name":"Recipe","purpose":"Market","startingPath":"x.marketing",)"
                         R"("stages":[{"id":"plan-a","capabilityId":"marketing.plan_content","summary":"A"},)"
                         R"({"id":"plan-b","capabilityId":"marketing.plan_content","summary":"B"}],)"
                         R"("approvalPolicy":"ask_first","availabilityState":"ready"})");
    }
};

TEST_F(PlanLayout, AMarketingAssistantGetsItsFixedPlan) {
    auto built = build_initial_worker_plan(db, worker("m1"));
    // Stops the test before the result is dereferenced, and prints the error that the build
    // returned.
    ASSERT_TRUE(built) << built.error();
    const auto& plan = *built;
    EXPECT_EQ(plan.responsibility_category, "marketing");
    // The size must be asserted, not just expected, because fixed indexes up to 9 are read below.
    ASSERT_EQ(plan.steps.size(), 13u);
    for (size_t index = 0; index < plan.steps.size(); ++index) {
        SCOPED_TRACE(plan.steps[index].id);
        EXPECT_EQ(plan.steps[index].order, static_cast<int64_t>(index));
        // Of the 13 steps, indexes 0 to 5 are enabled, and the 7 from 6 to 12 are disabled
        // placeholders in the "planned" state.
        EXPECT_EQ(plan.steps[index].enabled, index < 6);
        if (index >= 6) {
            EXPECT_EQ(plan.steps[index].validation_state, "planned");
        }
    }
    EXPECT_EQ(plan.steps[0].workstream_id, "social-media");
    EXPECT_EQ(plan.steps[9].id, "seo-research");
    EXPECT_EQ(plan.steps[9].workstream_id, "seo");
    EXPECT_EQ(plan.steps[2].recipe_stage_ids, (std::vector<std::string>{"plan-a", "plan-b"}));
    EXPECT_EQ(plan.steps[3].recipe_stage_ids, (std::vector<std::string>{"plan-a", "plan-b"}));
    ASSERT_EQ(plan.workstreams.size(), 3u);
    EXPECT_EQ(plan.workstreams[1].status, "planned");
    ASSERT_EQ(plan.connections.size(), 13u);
    EXPECT_FALSE(plan.connections.back().required);

    // Laying it out again changes nothing.
    auto again = plan;
    ASSERT_TRUE(complete_plan_layout(db, worker("m1"), again));
    // Comparing the serialized text covers every serialized field at once, so duplicated lanes,
    // steps or connections would show up here.
    EXPECT_EQ(records::serialize_plan_definition(again), records::serialize_plan_definition(plan));

    // Connections the user removed come back, even for steps that are gone.
    again.connections.clear();
    // Drops the 7 planned steps. All 13 connections still return, so a connection may name a step
    // that the plan lacks, and code that follows connections must allow for that. The steps
    // themselves stay gone, unlike with the lone primary lane in the next test.
    again.steps.resize(6);
    ASSERT_TRUE(complete_plan_layout(db, worker("m1"), again));
    EXPECT_EQ(again.connections.size(), 13u);
    EXPECT_EQ(again.steps.size(), 6u);
}

TEST_F(PlanLayout, ALonePrimaryLaneOfAMarketingPlanIsReplaced) {
    auto plan = plan_of({plan_step("seo-research", "seo_research"), plan_step("brief", "brand_brief")}, "m1");
    // The layout follows the template id of the plan: the last test uses the same marketing worker
    // without setting it and gets a single primary lane.
    plan.template_id = "marketing-assistant";
    plan.workstreams = {{"primary", "Task", "", 0, "active"}};
    ASSERT_TRUE(complete_plan_layout(db, worker("m1"), plan));
    EXPECT_EQ(plan.workstreams.size(), 3u);
    EXPECT_EQ(plan.steps[0].workstream_id, "seo");
    EXPECT_EQ(plan.steps[1].workstream_id, "social-media");
    // The fixed plan has 13 - 6 = 7 planned nodes and one is present, so 2 + 6 = 8.
    EXPECT_EQ(plan.steps.size(), 8u);  // six planned nodes; seo-research was there already

    auto kept = plan_of({plan_step("a", "brand_brief"), plan_step("b", "analytics_report")}, "m1");
    kept.template_id = "marketing-assistant";
    kept.workstreams = {{"primary", "Task", "", 0, "active"}};
    // One step with a lane of its own is enough to keep the lane list as it is, and then no
    // planned nodes are added either.
    kept.steps[0].workstream_id = "custom-lane";
    ASSERT_TRUE(complete_plan_layout(db, worker("m1"), kept));
    EXPECT_EQ(kept.workstreams.size(), 1u);
    EXPECT_EQ(kept.steps[0].workstream_id, "custom-lane");
    // A step without a lane is still given one by its type, even though "analytics" is not in the
    // single-entry lane list.
    EXPECT_EQ(kept.steps[1].workstream_id, "analytics");
    EXPECT_EQ(kept.steps.size(), 2u);
}

TEST_F(PlanLayout, OtherPlansGetOnePrimaryLane) {
    auto plan = plan_of({plan_step("search", "search_collect"), plan_step("collect", "extract")}, "m1");
    plan.steps[1].workstream_id = "other";
    ASSERT_TRUE(complete_plan_layout(db, worker("m1"), plan));
    ASSERT_EQ(plan.workstreams.size(), 1u);
    EXPECT_EQ(plan.workstreams[0].purpose, "Watch prices");
    // A lane already set on a step is kept, even when the list holds no such lane.
    EXPECT_EQ(plan.steps[1].workstream_id, "other");
    EXPECT_EQ(plan.connections.size(), 1u);
}

}  // namespace
}  // namespace tovik::workers
