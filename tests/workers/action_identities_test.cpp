// The agreement between an applied plan and the worker's executable steps.

#include "workers/plans/action_identities.h"

#include <functional>

#include <gtest/gtest.h>

#include "workers/plan_test_support.h"

namespace tovik::workers {
namespace {

using Plan = records::ResponsibilityPlanDefinition;
using Actions = std::vector<records::WorkerStep>;
using testing::plan_of;
using testing::plan_step;

records::WorkerStep action(const std::string& id, int64_t position, const std::string& type,
                           const std::string& config = "{}", bool enabled = true) {
    return {id, "w1", position, type, "Label " + id, config, enabled, 1, 1};
}

records::ResponsibilityPlanStep owning(records::ResponsibilityPlanStep step, std::vector<std::string> ids,
                                       nlohmann::json configuration = nlohmann::json::object()) {
    step.worker_step_ids = std::move(ids);
    step.configuration = std::move(configuration);
    return step;
}

// A search opening a page and waiting, a reading step and a filter, in order.
struct Applied {
    Plan plan = plan_of({owning(plan_step("search", "search_collect"), {"open", "pause"}),
                         owning(plan_step("collect", "extract"), {"links"}),
                         owning(plan_step("keep", "filter_items"), {"filter"}, {{"rules", nlohmann::json::array()}})});
    Actions actions = {action("open", 0, "open_page"), action("pause", 1, "wait"), action("links", 2, "extract_links"),
                       action("filter", 3, "filter_items", R"({"rules":[]})")};
    void order(std::vector<int64_t> orders) {
        for (size_t index = 0; index < orders.size(); ++index)
            plan.steps[index].order = orders[index];
    }
};

TEST(ActionIdentities, AMatchingPlanPasses) {
    Applied applied;
    applied.order({0, 2, 5});
    EXPECT_TRUE(validate_plan_action_identities(applied.plan, applied.actions));
    Plan empty = plan_of({plan_step("search", "search_collect"), plan_step("collect", "extract")});
    empty.steps[1].order = 1;
    EXPECT_TRUE(validate_plan_action_identities(empty, {}));
}

TEST(ActionIdentities, ReadingDefaultsNeedNotBeStored) {
    Applied applied;
    applied.order({0, 1, 2});
    applied.plan.steps[1].configuration = {{"maxItems", 200}, {"captureContext", false}, {"readySelector", ""}};
    EXPECT_TRUE(validate_plan_action_identities(applied.plan, applied.actions));
    applied.plan.steps[1].configuration["maxItems"] = 50;
    EXPECT_EQ(validate_plan_action_identities(applied.plan, applied.actions).error(),
              "collect has action settings that differ from its applied plan. Review and apply the task before "
              "running or sharing it.");
}

TEST(ActionIdentities, RefusesTheFirstDisagreement) {
    struct Case {
        const char* name;
        std::function<void(Applied&)> change;
        const char* expected;
    };
    const Case cases[] = {
        {"blank action id", [](Applied& a) { a.actions[0].id = " "; },
         "The task has missing or duplicate action identities."},
        {"action of another worker", [](Applied& a) { a.actions[1].worker_id = "w2"; },
         "The task plan refers to an action owned by another task."},
        {"shared position, one disabled",
         [](Applied& a) {
             a.actions[3].position = 1;
             a.actions[3].is_enabled = false;
         },
         "The task has ambiguous action ordering."},
        {"repeated order", [](Applied& a) { a.order({0, 2, 2}); },
         "The task plan's step order is ambiguous. Review and apply the task again."},
        {"single action step owning two",
         [](Applied& a) { a.plan.steps[2].worker_step_ids.push_back("links"); },
         "keep must own exactly one applied action."},
        {"single action step owning none", [](Applied& a) { a.plan.steps[2].worker_step_ids.clear(); },
         "keep must own exactly one applied action."},
        {"missing action", [](Applied& a) { a.plan.steps[1].worker_step_ids = {"gone"}; },
         "The task plan refers to an action that is missing."},
        {"action in two steps", [](Applied& a) { a.plan.steps[1].worker_step_ids = {"pause"}; },
         "An action cannot belong to multiple task steps."},
        {"wrong kind of action", [](Applied& a) { a.plan.steps[1].worker_step_ids = {"links", "extra"};
                                                   a.actions.push_back(action("extra", 9, "wait")); },
         "collect does not match its executable action."},
        {"enabled action in a disabled step",
         [](Applied& a) {
             a.plan.steps[1].enabled = false;
         },
         "An enabled action cannot hide inside a disabled task step."},
        {"single action step out of step", [](Applied& a) { a.actions[3].is_enabled = false; },
         "keep has inconsistent enabled state. Review and apply the task again."},
        {"unreadable settings", [](Applied& a) { a.actions[2].config_json = "{oops"; },
         "Label links has unreadable action settings."},
        {"settings not an object", [](Applied& a) { a.actions[2].config_json = "[]"; },
         "Label links needs structured action settings."},
        {"settings differ", [](Applied& a) { a.actions[3].config_json = R"({"rules":[1]})"; },
         "keep has action settings that differ from its applied plan. Review and apply the task before running or "
         "sharing it."},
        {"enabled action outside the plan", [](Applied& a) { a.actions.push_back(action("stray", 7, "wait")); },
         "The task contains enabled actions that are not shown in its applied plan. Review and apply the complete "
         "task before running or sharing it."},
        {"order differs from the plan",
         [](Applied& a) {
             a.actions[2].position = 8;
             a.actions[3].position = 7;
         },
         "The task's action order does not match the plan shown for review."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Applied applied;
        applied.order({0, 1, 2});
        c.change(applied);
        auto checked = validate_plan_action_identities(applied.plan, applied.actions);
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error(), c.expected);
    }
}

TEST(ActionIdentities, WebsiteActionsAndTheirApproval) {
    Plan plan = plan_of({owning(plan_step("act", "website_action"), {"press", "later"})});
    Actions actions = {action("press", 0, "click"), action("later", 1, "wait", "{}", false)};
    EXPECT_EQ(validate_plan_action_identities(plan, actions).error(),
              "act must ask for approval before changing a website.");
    plan.steps[0].approval_policy = "ask_first";
    EXPECT_TRUE(validate_plan_action_identities(plan, actions));
}

TEST(ActionIdentities, TheSavedRecordingModeMustMatch) {
    Plan plan = plan_of({owning(plan_step("save", "save_findings"), {"keep"}, {{"monitorMode", "changes"}})});
    Actions actions = {action("keep", 0, "save_result", R"({"monitorMode":"all_matches"})")};
    EXPECT_EQ(validate_plan_action_identities(plan, actions).error(),
              "The recording mode must match the reviewed Save step.");
}

}  // namespace
}  // namespace tovik::workers
