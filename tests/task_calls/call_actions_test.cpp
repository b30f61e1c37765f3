/*
 * Checks that the call steps of a plan and the stored actions that carry them out agree one to
 * one. The fixture publishes a callee once, and each case then rebuilds a matching plan and action
 * list, changes one thing and runs two checks in order. The first resolves the plan's calls
 * against the store, and the second compares the resolved calls with the actions. A case passes
 * with an empty answer or has to contain the expected sentence.
 */
#include "task_calls/plan_calls/call_actions.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "json/writer.h"
#include "task_calls/callable_test_support.h"
#include "workers/plan_test_support.h"
#include "workers/plans/plan_validation.h"

namespace tovik::task_calls {
namespace {

using records::ResponsibilityPlanDefinition;
using records::WorkerStep;

// Task "w1" with one call step "call" carried by action "a-call", which calls version v1
// of the callee with literal inputs, plus an ordinary first step.
class CallActions : public testing::CallableStore {
public:
    // Identifies the published version. Plan and actions both build their call settings from it,
    // so they match until a case changes one side.
    records::CallableVersionPin pin;
    ResponsibilityPlanDefinition plan;
    std::vector<WorkerStep> actions;

    // The callee has to be added before publishing, and the pin has to be filled before arrange()
    // uses it.
    void SetUp() override {
        add_worker("callee");
        pin = publish(testing::callable_snapshot(), "v1");
    }

    // The plan and actions as described above, before a case changes them.
    void arrange() {
        records::ResponsibilityPlanStep open = workers::testing::plan_step("open", "create_items");
        open.worker_step_ids = {"a-open"};
        records::ResponsibilityPlanStep call = workers::testing::plan_step("call", "call_task");
        call.order = 1;
        call.configuration = testing::call_configuration(pin);
        call.worker_step_ids = {"a-call"};
        plan = workers::testing::plan_of({open, call});
        // The action's settings are the text form of the same configuration the plan step holds,
        // which is what makes the unchanged case pass.
        actions = {action("a-open", "create_items", R"({"items":[]})"),
                   action("a-call", "call_task", json::to_text(testing::call_configuration(pin)))};
    }

    // Static, so the captureless lambdas in the case table can call it without an object.
    static WorkerStep action(const std::string& id, const std::string& type, const std::string& config) {
        return {id, "w1", 0, type, id, config, true, 1, 1};
    }

    // The second check needs the calls resolved by the first. A failure of the first gets the
    // prefix "resolution: ", which tells in a failed test's output which of the two refused.
    std::string outcome() {
        auto calls = check_reusable_calls(db, plan, workers::plan_services());
        if (!calls)
            return "resolution: " + calls.error();
        auto checked = check_reusable_call_actions(*calls, plan, actions, workers::plan_services());
        return checked ? "" : checked.error();
    }
};

TEST_F(CallActions, EachCallStepOwnsOneMatchingActionAndBack) {
    // Shared by the rows where the action is found but does not match: disabled, owned by another
    // task, of another type or with other inputs.
    const std::string differ =
        "The reusable call's physical settings differ from its reviewed plan. Apply the current plan before running.";
    struct Case {
        const char* name;
        // Receives the fixture after arrange(), so it can alter the plan, the actions or both.
        std::function<void(CallActions&)> change;
        std::string error;  // empty: passes
    };
    const std::vector<Case> cases = {
        {"as built", [](CallActions&) {}, ""},
        {"two listed actions", [](CallActions& t) { t.plan.steps[1].worker_step_ids.push_back("a-open"); },
         "A reusable call needs exactly one physical action."},
        {"action missing", [](CallActions& t) { t.actions.pop_back(); },
         "The reusable call's physical action is missing or ambiguous."},
        {"action twice", [](CallActions& t) { t.actions.push_back(t.actions.back()); },
         "The reusable call's physical action is missing or ambiguous."},
        {"settings not JSON", [](CallActions& t) { t.actions[1].config_json = "{"; }, "EOF while parsing an object at line 1 column 1"},
        {"action disabled", [](CallActions& t) { t.actions[1].is_enabled = false; }, differ},
        {"action of another task", [](CallActions& t) { t.actions[1].worker_id = "w2"; }, differ},
        {"action of another type", [](CallActions& t) { t.actions[1].step_type = "open_page"; }, differ},
        {"action calls with other inputs",
         [](CallActions& t) {
             // The settings stay well-formed and keep the same pin; one literal input becomes 6
             // while the plan keeps its own value, so only a comparison with the plan can notice.
             nlohmann::json config = testing::call_configuration(t.pin);
             config["inputBindings"][1]["source"]["value"] = 6;
             t.actions[1].config_json = json::to_text(config);
         },
         differ},
        {"stray enabled call action",
         [](CallActions& t) {
             // This is a valid copy of the real call under an id that no plan step lists, so the
             // refusal comes from the missing owner and not from its settings.
             t.actions.push_back(action("a-stray", "call_task", json::to_text(testing::call_configuration(t.pin))));
         },
         "Every enabled reusable call action must belong to exactly one reviewed plan node."},
        {"stray disabled call action",
         [](CallActions& t) {
             // Settings of "{}" would not match any call here, but a disabled action needs no
             // owner and the case passes.
             t.actions.push_back(action("a-stray", "call_task", "{}"));
             t.actions.back().is_enabled = false;
         },
         ""},
        {"call step switched off leaves its action unclaimed",
         [](CallActions& t) { t.plan.steps[1].enabled = false; },
         "Every enabled reusable call action must belong to exactly one reviewed plan node."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilds both lists for each row; otherwise an action removed or added by one row would
        // carry over into the next.
        arrange();
        c.change(*this);
        // Expected errors are matched as a part of the answer, so other text may surround them. A
        // passing case is compared exactly, since an empty string is found in any answer.
        std::string answer = outcome();
        if (c.error.empty())
            EXPECT_EQ(answer, "");
        else
            EXPECT_NE(answer.find(c.error), std::string::npos) << answer;
    }
}

}  // namespace
}  // namespace tovik::task_calls
