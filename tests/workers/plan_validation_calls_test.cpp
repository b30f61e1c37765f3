/*
 * Runs plans with call steps through the plan validator and through the check made before a run,
 * against a real store. Before each test the fixture adds the called task, publishes one version
 * of it and keeps the resulting pin, from which call() builds its steps. Validation works on the
 * plan it is given, so the tests read connections, states and messages back from that same object.
 * The last test goes further: it stores a validated plan beside its worker step, then changes rows
 * between checks to show that each start looks at the store again.
 */
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "task_calls/callable_test_support.h"
#include "workers/plans/plan_run_check.h"
#include "workers/plan_test_support.h"
#include "workers/plans/plan_validation.h"

namespace tovik::workers {
namespace {

using records::ResponsibilityPlanDefinition;
using records::ResponsibilityPlanStep;
using testing::plan_of;
using testing::plan_step;

// Plans that call the installed task "callee" through both entry points of the validator.
class CallingPlans : public task_calls::testing::CallableStore {
protected:
    // Set by SetUp from the published version; call() copies its task id and digest, so it gives a
    // usable target only after SetUp has run.
    records::CallableVersionPin pin;

    void SetUp() override {
        add_worker("callee");
        pin = publish(task_calls::testing::callable_snapshot(), "v1");
    }

    // Only the version id varies. The task id and digest stay those of the published pin, so
    // call("c", "v9") names an installed task at a version that was never published.
    ResponsibilityPlanStep call(const std::string& id, const std::string& version_id = "v1") const {
        ResponsibilityPlanStep step = plan_step(id, "call_task");
        step.title = "Call " + id;
        // The brace depth decides the JSON shape: "inputBindings" becomes an array of two objects,
        // and the extra pair around the seed value makes it a list holding one object, [{"name":
        // "Flat"}]. With one pair fewer the value would be a bare object instead of a list.
        step.configuration = {
            {"target", {{"taskId", pin.task_id}, {"versionId", version_id}, {"digest", pin.digest}}},
            {"inputBindings",
             {{{"input", "seed"}, {"source", {{"kind", "literal"}, {"value", {{{"name", "Flat"}}}}}}},
              {{"input", "maximum"}, {"source", {{"kind", "literal"}, {"value", 5}}}}}},
            {"waitForResult", true},
            {"failureBehavior", "pause"}};
        return step;
    }
};

TEST_F(CallingPlans, ACallOfAnInstalledVersionPassesBothEntryPoints) {
    for (bool strict : {true, false}) {
        SCOPED_TRACE(strict ? "strict" : "permissive");
        // Built inside the loop because validation adds connections to the plan; a plan shared by
        // both passes would reach the second one already connected.
        ResponsibilityPlanDefinition plan = plan_of({call("c"), plan_step("filter", "filter_items")});
        MUST(strict ? validate_plan_with_reusable_calls(db, plan) : validate_plan_with_call_checks(db, plan));
        EXPECT_EQ(plan.validation_state, "valid");
        // The only earlier list feeds the filter: the call's declared list output.
        ASSERT_EQ(plan.connections.size(), 1u);
        // Output and input keys differ here: the call offers "listings" and the filter reads
        // "items", so the match cannot rest on equal names.
        EXPECT_EQ(plan.connections[0].from_step_id, "c");
        EXPECT_EQ(plan.connections[0].output_key, "listings");
        EXPECT_EQ(plan.connections[0].input_key, "items");
    }
}

// Switching off unfinished steps is the only leniency these tests expect of the permissive mode. A
// faulty call gets the same error text from both.
TEST_F(CallingPlans, RefusalsOfTheCallsAreAnsweredByBothEntryPoints) {
    ResponsibilityPlanStep unknown = call("c", "v9");
    ResponsibilityPlanStep unmapped = call("c");
    // Drops the "seed" binding and leaves "maximum", so the refusal is about the one required
    // input that lost its source.
    unmapped.configuration["inputBindings"].erase(0);
    struct Case {
        const char* name;
        ResponsibilityPlanDefinition plan;
        const char* error;
    };
    ResponsibilityPlanDefinition wrong_output = plan_of({call("c"), plan_step("filter", "filter_items")});
    // link() uses one key for both ends, so this asks the call for an output named "items" while
    // the version declares "listings". The explicit connection is what brings the refusal: without
    // it the same two steps pass, as the test above shows.
    wrong_output.connections.push_back(testing::link("c", "items", "filter"));
    const Case cases[] = {
        {"unknown version", plan_of({unknown}),
         "The pinned callable version is missing. Install or restore the exact dependency before running."},
        {"missing required input", plan_of({unmapped}), "Map the required Seed listings input before running Call c."},
        {"output the version does not declare", wrong_output, "Call c does not declare a return value named items."},
    };
    for (const Case& c : cases) {
        for (bool strict : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (strict ? ", strict" : ", permissive"));
            // The cases are const and the validator writes to its argument, so each mode gets its
            // own copy.
            ResponsibilityPlanDefinition plan = c.plan;
            auto checked = strict ? validate_plan_with_reusable_calls(db, plan) : validate_plan_with_call_checks(db, plan);
            ASSERT_FALSE(checked.has_value());
            EXPECT_EQ(checked.error(), c.error);
        }
    }
}

TEST_F(CallingPlans, ThePermissiveEntryPointSwitchesOffStepsThatCannotRunYet) {
    ResponsibilityPlanStep summary = plan_step("summary", "summarize_text");
    summary.optional = true;
    // The strict check gets a plan of its own, so nothing it writes before refusing can reach the
    // permissive check below.
    ResponsibilityPlanDefinition strict_plan = plan_of({call("c"), summary});
    auto strict = validate_plan_with_reusable_calls(db, strict_plan);
    ASSERT_FALSE(strict.has_value());
    EXPECT_EQ(strict.error(), "“summary” is designed, but its production executor is not available yet.");

    ResponsibilityPlanDefinition plan = plan_of({call("c"), summary});
    MUST(validate_plan_with_call_checks(db, plan));
    // One step switched off is enough to hold the whole plan at "draft", although the check itself
    // succeeds and the call stays enabled. The single step leaves two messages, compared in order.
    EXPECT_EQ(plan.validation_state, "draft");
    EXPECT_TRUE(plan.steps[0].enabled);
    EXPECT_FALSE(plan.steps[1].enabled);
    EXPECT_EQ(plan.validation_messages,
              (std::vector<std::string>{"“summary” will remain off until its production executor is available.",
                                        "“summary” is saved for planning and will remain off until its executor is "
                                        "available."}));
}

TEST_F(CallingPlans, ACallStaysRequiredAndRefusedWithoutResolution) {
    ResponsibilityPlanStep off = call("c");
    // The other step stays enabled, so the plan still has something to run and the refusal is
    // about the call alone.
    off.enabled = false;
    ResponsibilityPlanDefinition plan = plan_of({plan_step("provide", "create_items"), off});
    auto checked = validate_plan_with_reusable_calls(db, plan);
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error(), "“Call c” is required for this task and cannot be turned off.");

    ResponsibilityPlanDefinition unresolved = plan_of({call("c")});
    // This entry point takes no database, so it has nothing to look the pinned version up in and
    // refuses a call that the store-backed entry points accept.
    auto refused = validate_worker_plan(unresolved, PlannedSteps::refuse);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(),
              "Reusable calls require verified local versions; portable callable dependencies are not supported yet.");
}

// A run of task "w1" starts only when its call step's action holds the reviewed call.
TEST_F(CallingPlans, ARunStartsOnlyWhenTheCallActionHoldsTheReviewedCall) {
    // "w1" is also the worker id that plan_of() fills in, so the plan text and the rows below name
    // the same worker.
    add_worker("w1");
    ResponsibilityPlanStep step = call("c");
    // Ties the plan step to the worker_steps row inserted below; the verified plan later maps that
    // row's id back to the step, "a-c" to "c".
    step.worker_step_ids = {"a-c"};
    ResponsibilityPlanDefinition plan = plan_of({step});
    // Validated before it is serialized, so the stored text is the normalised plan.
    MUST(validate_plan_with_reusable_calls(db, plan));
    sql("INSERT INTO worker_steps (id, worker_id, position, step_type, label, config_json, is_enabled, created_at, "
        "updated_at) VALUES ('a-c', 'w1', 0, 'call_task', 'Call c', ?1, 1, 1, 1)",
        step.configuration.dump());
    sql("INSERT INTO responsibility_plan_versions (id, worker_id, version_number, status, plan_json, source, actor, "
        "validation_state, created_at) VALUES ('p1', 'w1', 1, 'active', ?1, 'user_edit', 'user', 'valid', 1)",
        records::serialize_plan_definition(plan));
    // The run check is given only a worker id, so this pointer is what leads it to version p1.
    sql("UPDATE workers SET active_plan_version_id='p1' WHERE id='w1'");

    VerifiedRunPlan verified = MUST(verify_active_plan_for_run(db, "w1"));
    EXPECT_EQ(verified.plan_step_ids, (std::map<std::string, std::string>{{"a-c", "c"}}));
    // Its check read the called version from the store: a later start checks it again.
    EXPECT_FALSE(verified.checked_text);
    EXPECT_FALSE(MUST(verified_plan_still_holds(db, "w1", verified)));

    // Nor is its answer kept for the same text and steps: with the called task gone, the
    // same plan is refused at once.
    sql("PRAGMA foreign_keys=OFF");
    sql("SAVEPOINT callee_gone");
    sql("DELETE FROM workers WHERE id='callee'");
    auto without_callee = verify_active_plan_for_run(db, "w1");
    ASSERT_FALSE(without_callee.has_value());
    EXPECT_NE(without_callee.error().find("This task is not installed locally."), std::string::npos)
        << without_callee.error();
    sql("ROLLBACK TO callee_gone");
    sql("RELEASE callee_gone");
    sql("PRAGMA foreign_keys=ON");
    // Passing again shows that the refusal came from the missing task alone and was not kept
    // either.
    ASSERT_TRUE(verify_active_plan_for_run(db, "w1"));

    // Changes only the worker step, from "pause" to "stop". The stored plan still says "pause", so
    // the action no longer matches what was reviewed.
    sql("UPDATE worker_steps SET config_json=json_set(config_json, '$.failureBehavior', 'stop') WHERE id='a-c'");
    auto refused = verify_active_plan_for_run(db, "w1");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(),
              "The reusable call's physical settings differ from its reviewed plan. Apply the current plan before "
              "running.");
}

}  // namespace
}  // namespace tovik::workers
