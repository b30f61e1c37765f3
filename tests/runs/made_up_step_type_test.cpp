// A step type is one row of the step type table plus its runner: a test build that adds
// only these for a made-up type finds it wherever the columns say it belongs, from the
// settings checks and the repeated groups to the pages' sets, the callables and a whole
// browser-free run whose item steps read its items.

#include <algorithm>
#include <string>
#include <vector>

#include "items/operations/item_lists.h"
#include "json/parse.h"
#include "json/writer.h"
#include "run_test_support.h"
#include "runs/advance/live_run_advance.h"
#include "runs/advance/live_step_executor.h"
#include "runs/advance/step_admission.h"
#include "runs/local/step_inputs.h"
#include "runs/step_runners.h"
#include "steps/forms/step_forms_module.h"
#include "steps/plan_node_settings.h"
#include "steps/repeat_group_settings.h"
#include "steps/step_config_validation.h"
#include "steps/step_test_support.h"
#include "steps/step_type_table.h"
#include "task_calls/callables/callable_action_scope.h"
#include "workers/readiness/run_step_checks.h"

namespace tovik::runs {
namespace {

// The made-up type: it hands on its input items in reverse order.
constexpr records::StepType k_reverse_items{"reverse_items"};
constexpr std::string_view k_items[] = {"items"};

Result<steps::StepValidationOutcome> check_reverse_step(std::string_view, const nlohmann::json& settings,
                                                        std::int64_t) {
    if (settings.contains("refuse"))
        return fail("A reversal takes no refusal.");
    return steps::StepValidationOutcome{{{"mode", "local"}}, std::nullopt};
}

Result<> check_reverse_node(const records::ResponsibilityPlanStep& node) {
    if (node.configuration.contains("refuse"))
        return fail("A reversal node takes no refusal.");
    return {};
}

const steps::StepTypeRow k_reverse_row{
    .type = k_reverse_items,
    .family = "data",
    .role = "transform",
    .executor = steps::StepExecutor::local,
    .catalogue =
        steps::PlanCatalogueEntry{
            .title = "Reverse items",
            .description = "Hand on the items last first.",
            .capability_id = "local.sort",  // a reversal puts items in an order
            .required_outputs = k_items,
            .produces_outputs = k_items,
            .production_ready = true,
        },
    .checks = {.step = check_reverse_step, .node = check_reverse_node},
    .browser_free = steps::BrowserFreeRun::as_action,
    .repeatable = true,
    .callable = true,
    .item_inputs = k_items,
    .output_kinds = k_items,
    .provenance = items::ItemCarry::pooled,
    .single_action_node = true,
};

// Its runner, made of the engine's own steps: read the preceding items, store them reversed,
// go on.
Result<> run_reverse_step(store::Database& connection, const platform::shell::AppHandle& app,
                          const StepAttemptIdentity& attempt, const AdmittedStep& step, const nlohmann::json&) {
    auto input = TRY(load_preceding_step_items(connection, attempt.run_id, step.step_run_id));
    if (!input)
        return fail("Nothing to reverse.");
    items::ItemList reversed = items::output_items_array(std::move(*input));
    std::ranges::reverse(reversed);
    TRY(complete_step_run(connection, attempt, ::tovik::json::to_text(nlohmann::json{{"items", std::move(reversed)}})));
    return advance_live_run(app, attempt.runtime_id, attempt.run_id);
}

class MadeUpStepType : public testing::RunStore {
protected:
    MadeUpStepType() : m_extension(std::span(&k_reverse_row, 1)) {
        auto runners = std::make_shared<StepRunners>();
        register_run_engine_step_runners(*runners);
        runners->add(k_reverse_items, run_reverse_step);
        EXPECT_TRUE(runners->check());
        install_step_runners(std::move(runners));
    }

    // Waits (up to five seconds) until no run is left going.
    void settle() {
        for (int i = 0; i < 500 && number("SELECT COUNT(*) FROM worker_runs WHERE status NOT IN ('completed','failed',"
                                          "'cancelled')") > 0;
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    // The step type ids a set or list of the pages' module holds.
    static std::vector<std::string> module_list(const std::string& module, const std::string& name) {
        const std::string opening = "export const " + name + " = ";
        std::size_t start = module.find(opening) + opening.size();
        std::string value = module.substr(start, module.find(";\n", start) - start);
        if (value.starts_with("new Set("))
            value = value.substr(8, value.size() - 9);
        return MUST(::tovik::json::parse(value)).get<std::vector<std::string>>();
    }

private:
    steps::StepTypeTableExtension m_extension;
};

TEST_F(MadeUpStepType, ItsSettingsChecksAreTheRowsOwn) {
    auto refused = steps::validate_step_config(steps::testing::worker_step("reverse_items", R"({"refuse":true})"), 0);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "A reversal takes no refusal.");
    EXPECT_TRUE(steps::validate_step_config(steps::testing::worker_step("reverse_items", "{}"), 0));

    auto node_refused = steps::validate_plan_node_settings(steps::testing::plan_step("reverse_items", {{"refuse", true}}));
    ASSERT_FALSE(node_refused);
    EXPECT_EQ(node_refused.error(), "A reversal node takes no refusal.");
}

TEST_F(MadeUpStepType, ABrowserFreeRunAndItsRepeatedGroupsHoldIt) {
    std::vector<records::WorkerStep> local = {steps::testing::worker_step("create_items", R"({"items":[]})"),
                                              steps::testing::worker_step("reverse_items", "{}")};
    EXPECT_TRUE(workers::runs_without_browser(local));
    EXPECT_TRUE(workers::validate_local_action_settings("reverse_items", nlohmann::json::object()));

    // In a group it takes the current item, and without a connection it is refused as an
    // item step; its output feeds a later body step.
    nlohmann::json group = {{"bodySteps",
                             {{{"id", "flip"},
                               {"stepType", "reverse_items"},
                               {"label", "Flip"},
                               {"config", nlohmann::json::object()},
                               {"incoming", {{{"fromStepId", "$item"}, {"outputKey", "items"}, {"toStepId", "flip"},
                                              {"inputKey", "items"}}}}},
                              {{"id", "keep"},
                               {"stepType", "limit_items"},
                               {"label", "Keep"},
                               {"config", {{"maximum", 1}}},
                               {"incoming", {{{"fromStepId", "flip"}, {"outputKey", "items"}, {"toStepId", "keep"},
                                              {"inputKey", "items"}}}}}}}};
    EXPECT_TRUE(steps::validate_repeat_group_settings(group)) << steps::validate_repeat_group_settings(group).error();
    group["bodySteps"][0]["incoming"] = nlohmann::json::array();
    auto unconnected = steps::validate_repeat_group_settings(group);
    ASSERT_FALSE(unconnected);
    EXPECT_EQ(unconnected.error(), "Flip needs an explicit items connection, such as $item or an earlier repeated step.");
}

TEST_F(MadeUpStepType, CallablesAndThePagesKnowWhatItIs) {
    EXPECT_EQ(task_calls::capability_for_step_type("reverse_items"), "local.sort");

    const std::string module = steps::step_forms_module();
    for (const char* list :
         {"repeatableActions", "localActions", "itemInputActions", "itemOutputActions", "singleActionNodes"}) {
        SCOPED_TRACE(list);
        EXPECT_EQ(module_list(module, list).back(), "reverse_items");
    }
    for (const char* list : {"itemOperations", "paneActions"}) {
        SCOPED_TRACE(list);
        std::vector<std::string> types = module_list(module, list);
        EXPECT_EQ(std::ranges::find(types, "reverse_items"), types.end());
    }
}

TEST_F(MadeUpStepType, ABrowserFreeRunCarriesItAndTheItemStepsAroundItReadItsItems) {
    add_worker({.id = "w1", .name = "Reverser", .status = "active"});
    add_step("s-items", "w1", 0, "create_items", R"({"items":[{"title":"B"},{"title":"A"},{"title":"C"}]})", true,
             "Make items");
    add_step("s-reverse", "w1", 1, "reverse_items", "{}", true, "Reverse");
    add_step("s-limit", "w1", 2, "limit_items", R"({"maximum":2})", true, "Keep two");
    add_step("s-save", "w1", 3, "save_result", "{}", true, "Save findings");
    run_live_to_end("w1");

    EXPECT_EQ(rows("SELECT status||' '||runtime_kind AS line FROM worker_runs"), "completed local");
    EXPECT_EQ(rows("SELECT step_type_snapshot||' '||status AS line FROM worker_step_runs ORDER BY position"),
              "create_items completed | reverse_items completed | limit_items completed | save_result completed");
    // The limit reads the reversed items, the last item step before it, and the save its two.
    EXPECT_EQ(text("SELECT json_extract(output_json,'$.items') FROM worker_step_runs WHERE worker_step_id='s-limit'"),
              R"([{"title":"C"},{"title":"A"}])");
    EXPECT_EQ(rows("SELECT title AS line FROM worker_results ORDER BY title"), "A | C");
    // Its items pool the provenance of the items it took, as its row says.
    EXPECT_EQ(number("SELECT json_array_length(output_json,'$.itemProvenance') FROM worker_step_runs WHERE "
                     "worker_step_id='s-reverse'"),
              3);

    // A test of the limit alone takes the reversed items of that run.
    auto tested = call_with_app("start_live_test", R"({"workerId":"w1","stepId":"s-limit","fromHere":false})");
    ASSERT_TRUE(tested.ok) << tested.error;
    settle();
    EXPECT_EQ(text("SELECT r.status||' '||json_extract(s.output_json,'$.items') FROM worker_step_runs s JOIN worker_runs "
                   "r ON r.id=s.worker_run_id WHERE r.execution_mode='test_step'"),
              R"(completed [{"title":"C"},{"title":"A"}])");
}

// A step run without frozen connections takes the items of the nearest item step before it,
// which its type's row says the made-up step is, and never a page step's output.
TEST_F(MadeUpStepType, AStepWithoutConnectionsTakesItsItemsFromTheNearestItemStepBefore) {
    add_worker({.id = "w1", .status = "active"});
    add_run({.id = "r1", .worker_id = "w1", .status = "running"});
    const struct {
        const char* id;
        const char* type;
        const char* output;
    } step_runs[] = {
        {"sr-items", "create_items", R"({"items":[{"title":"B"}]})"},
        {"sr-reverse", "reverse_items", R"({"items":[{"title":"C"}]})"},
        {"sr-page", "open_page", R"({"items":[{"title":"page"}]})"},
    };
    std::int64_t position = 0;
    for (const auto& step_run : step_runs) {
        add_step_run(step_run.id, "r1", step_run.id, position++, "completed");
        sql("UPDATE worker_step_runs SET step_type_snapshot=?2, output_json=?3 WHERE id=?1", step_run.id,
            step_run.type, step_run.output);
    }
    add_step_run("sr-limit", "r1", "sr-limit", position, "running");
    auto received = MUST(load_preceding_step_items(db, "r1", "sr-limit"));
    ASSERT_TRUE(received);
    EXPECT_EQ(::tovik::json::to_text(*received), R"({"items":[{"title":"C"}]})");
}

}  // namespace
}  // namespace tovik::runs
