// A run's AI routes: the plan's AI steps resolved in order, choosing one among several,
// freezing them at the run's first request, and the drafting account check of installed
// tasks.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "step_config/drafting_account.h"
#include "step_config/run_step_executions.h"
#include "store/sqlite/query.h"
#include "store/sqlite/transaction.h"
#include "store/upgraded_database.h"

namespace tovik::step_config {
namespace {

// Seeds one worker whose active plan has two AI steps around a plain page step, and checks which
// model and account each step gets. Routes are resolved from the plan in step order, and
// select_step_execution narrows several candidates to one. With a run id, the first request stores
// the routes as snapshots and later requests read those instead of current settings. Installed
// tasks go through resolve_drafting_action_account, which leads from a worker step to its plan
// step and then to a billing account. The tests rewrite the plan and settings as they go, so their
// statements depend on order.
class RunStepExecutionsTest : public testing::UpgradedDatabaseTest {
protected:
    void SetUp() override {
        // The plan is inserted before the worker is pointed at it, and the run comes last because
        // it names both. The stage list of msg mixes a string with the number 3 to test filtering,
        // and cv has no configuration. Worker "other" exists for the ownership checks.
        execute(R"sql(
INSERT INTO workers(id,name,purpose,created_at,updated_at) VALUES ('w','n','p',1,1),('other','n','p',1,1);
INSERT INTO ai_provider_configurations(id,provider_id,display_name,status,enabled,secret_reference,base_url,created_at,
  updated_at) VALUES ('acct','openai','Studio','ready',1,'r','https://x',1,1);
INSERT INTO responsibility_plan_versions(id,worker_id,version_number,status,plan_json,created_at)
  VALUES ('pv','w',1,'active','{"steps":[
    {"id":"msg","displayType":"prepare_message","enabled":true,"workerStepIds":["act"],"recipeStageIds":["st",3],
     "configuration":{"maxDraftsPerRun":2}},
    {"id":"open","displayType":"open_page","enabled":true},
    {"id":"cv","displayType":"compose_tailored_resume","enabled":true,"workerStepIds":["cv-act"]}]}',1);
UPDATE workers SET active_plan_version_id='pv' WHERE id='w';
INSERT INTO worker_runs(id,worker_id,status,started_at,trigger_type,created_at,plan_version_id)
  VALUES ('run','w','running',1,'manual',1,'pv');
)sql");
    }
    // Keeps two cases apart: "none" means no route was found, "null" a route without a model.
    std::string model_of(const std::optional<ResolvedAiExecution>& execution) {
        return execution ? execution->model_id.value_or("null") : "none";
    }
    // Passes no step or stage to select by, so a skill has to lead to one candidate on its own.
    Result<std::optional<ResolvedAiExecution>> route(const char* skill, std::optional<std::string> run) {
        return resolve_run_step_ai_route(db, "w", skill, run, std::nullopt);
    }
};

TEST_F(RunStepExecutionsTest, ThePlansAiStepsResolveInOrderWithTheirStages) {
    auto routes = MUST(resolve_plan_ai_step_executions(db, "w", std::nullopt, std::nullopt));
    // The page step is not an AI step, so two of the three plan steps remain.
    ASSERT_EQ(routes.size(), 2u);
    EXPECT_EQ(routes[0].skill_id, "grounded-message-composer");
    // The numeric stage 3 is dropped without an error.
    EXPECT_EQ(routes[0].execution.stage_ids, std::vector<std::string>{"st"});
    EXPECT_EQ(routes[1].skill_id, "grounded-resume-tailor");
    // A skill the plan does not use gives an empty list, not a failure.
    EXPECT_EQ(MUST(resolve_plan_ai_step_executions(db, "w", std::nullopt, "summarization")).size(), 0u);
    EXPECT_EQ(resolve_plan_ai_step_executions(db, "nobody", std::nullopt, std::nullopt).error(),
              "This Worker's billing settings are unavailable.");
    // The run exists but was started for worker w.
    EXPECT_EQ(resolve_plan_ai_step_executions(db, "other", "run", std::nullopt).error(),
              "This run belongs to another Worker.");
    execute("UPDATE responsibility_plan_versions SET plan_json='{\"steps\":[{\"displayType\":\"prepare_message\"}]}'");
    EXPECT_EQ(resolve_plan_ai_step_executions(db, "w", std::nullopt, std::nullopt).error(),
              "This Worker step has no saved ID.");
    // The same step without an id does no harm here: the skill filter leaves it out before its id
    // is needed.
    EXPECT_EQ(MUST(resolve_plan_ai_step_executions(db, "w", std::nullopt, "grounded-resume-tailor")).size(), 0u);
    execute("UPDATE responsibility_plan_versions SET plan_json='{}'");
    EXPECT_EQ(resolve_plan_ai_step_executions(db, "w", std::nullopt, std::nullopt).error(),
              "The saved Worker plan has no readable step list.");
}

TEST_F(RunStepExecutionsTest, SelectionPicksByStepThenByTheOnlyStage) {
    // Sets only the two fields that selection is tested on.
    auto make = [](const char* step, std::vector<std::string> stages) {
        ResolvedAiExecution execution;
        execution.step_id = step;
        execution.stage_ids = std::move(stages);
        return execution;
    };
    const std::string several = "Several steps use this AI skill. Select the exact step before making a billed request.";
    // A single candidate is returned even though "zzz" names neither its step nor a stage.
    EXPECT_EQ(MUST(select_step_execution({make("a", {})}, "zzz"))->step_id, "a");
    EXPECT_FALSE(MUST(select_step_execution({}, std::nullopt)).has_value());
    // With several candidates and no selector there is no fallback to the first, since the choice
    // decides what is billed.
    EXPECT_EQ(select_step_execution({make("a", {"s"}), make("b", {"s"})}, std::nullopt).error(), several);
    EXPECT_EQ(MUST(select_step_execution({make("a", {"s"}), make("b", {"s"})}, "b"))->step_id, "b");
    // Both steps carry stage "s", so a stage name selects only when exactly one candidate has it,
    // as "t" does below.
    EXPECT_EQ(select_step_execution({make("a", {"s"}), make("b", {"s"})}, "s").error(), several);
    EXPECT_EQ(MUST(select_step_execution({make("a", {"s"}), make("b", {"t"})}, "t"))->step_id, "b");
    EXPECT_EQ(select_step_execution({make("a", {"s"}), make("b", {"t"})}, "x").error(), several);
}

TEST_F(RunStepExecutionsTest, ARunFreezesItsRoutesAtItsFirstRequest) {
    EXPECT_EQ(model_of(MUST(route("grounded-message-composer", "run"))), "gpt-5.6-luna");
    // Only the message route was requested, yet both AI steps were frozen, so the run's other step
    // cannot pick up later settings.
    EXPECT_EQ(MUST(store::query_integer(db, "SELECT COUNT(*) FROM worker_run_step_execution_snapshots")), 2);
    // A later change of the step reaches new runs only.
    execute("INSERT INTO step_execution_configurations(id,worker_id,plan_step_id,step_type,capability_id,model_id,"
            "created_at,updated_at) VALUES ('c','w','cv','compose_tailored_resume','grounded_writing','gpt-5.6-terra',1,1)");
    EXPECT_EQ(model_of(MUST(route("grounded-resume-tailor", "run"))), "gpt-5.6-luna");
    // Without a run the current configuration applies, which shows that the new model was saved
    // and that the run above ignored it.
    EXPECT_EQ(model_of(MUST(route("grounded-resume-tailor", std::nullopt))), "gpt-5.6-terra");
    EXPECT_EQ(model_of(MUST(route("summarization", "run"))), "none");
    // Freezing must not leave a transaction open on the connection.
    EXPECT_TRUE(db.is_autocommit());

    // This step joins the plan after the run was frozen, so it has no snapshot. The request fails
    // instead of falling back to the current settings. The step has no enabled flag and is still
    // considered.
    execute("UPDATE responsibility_plan_versions SET plan_json=json_insert(plan_json,'$.steps[#]',"
            "json('{\"id\":\"cl\",\"displayType\":\"compose_cover_letter\"}'))");
    EXPECT_EQ(route("grounded-cover-letter-writer", "run").error(),
              "This run has no saved account selection for this step. Start a new run to use the current settings.");
    // Damages only the cv snapshot, and the next update only the msg one, so each error has a
    // single cause.
    execute("UPDATE worker_run_step_execution_snapshots SET resolved_configuration_json='{}' WHERE plan_step_id='cv'");
    EXPECT_EQ(route("grounded-resume-tailor", "run").error(), "The frozen step execution configuration is unreadable");
    execute("UPDATE worker_run_step_execution_snapshots SET worker_id='other' WHERE plan_step_id='msg'");
    EXPECT_EQ(route("grounded-message-composer", "run").error(), "This saved route belongs to another Worker.");
}

TEST_F(RunStepExecutionsTest, AnInstalledTaskDraftsOnlyWithAnAccountChosenForIt) {
    const std::string choose =
        "Choose and save a billing account in this installed task\u2019s AI model settings before running the step.";
    // Turns the result into one string: "ok", the plan step's id and its configuration, or the
    // error. A step without a configuration prints "null", as cv does below.
    auto check = [&](const char* action, const char* type) {
        auto step = resolve_drafting_action_account(db, "w", std::nullopt, action, type);
        return step ? "ok " + step->plan_step_id + " " + step->configuration.dump() : step.error();
    };
    // The action type is judged first: "act" is linked to a plan step, but saving results is not a
    // drafting action.
    EXPECT_EQ(check("act", "save_results"), "This action does not prepare a paid draft.");
    EXPECT_EQ(check("nope", "prepare_marketplace_messages"), "The drafting action is not enabled in the selected plan.");
    execute("INSERT INTO task_library_installations (worker_id, package_id, package_version, reviewed_digest, "
            "installed_at) VALUES ('w', 'pkg', 1, 'd', 1)");
    // The account default never bills an installed task.
    execute("INSERT INTO ai_execution_defaults(id,scope_type,scope_id,capability_id,credential_reference,created_at,"
            "updated_at) VALUES ('d1','account','','grounded_writing','acct',1,1)");
    EXPECT_EQ(check("act", "prepare_marketplace_messages"), choose);
    execute("INSERT INTO ai_execution_defaults(id,scope_type,scope_id,capability_id,credential_reference,created_at,"
            "updated_at) VALUES ('d2','responsibility','w','grounded_writing','acct',1,1)");
    // The default scoped to this worker is accepted where the account-wide one was not. The worker
    // step "act" leads to plan step msg because that step lists it in workerStepIds.
    EXPECT_EQ(check("act", "prepare_marketplace_messages"), "ok msg {\"maxDraftsPerRun\":2}");
    EXPECT_EQ(check("cv-act", "prepare_tailored_resumes"), "ok cv null");
    execute("UPDATE ai_provider_configurations SET enabled=0");
    // The choice is still saved, but its account is now disabled. The step is refused rather than
    // moved to another account.
    EXPECT_EQ(check("act", "prepare_marketplace_messages"),
              "Reconnect the selected drafting account in Settings, or choose another account and start a new run.");
    execute("UPDATE responsibility_plan_versions SET plan_json=json_insert(plan_json,'$.steps[#]',"
            "json('{\"id\":\"m2\",\"displayType\":\"prepare_message\",\"enabled\":true,\"workerStepIds\":[\"act\"]}'))");
    // Both msg and m2 now list "act". The account is still disabled, so this error also shows that
    // the link to a plan step is settled before the account is checked.
    EXPECT_EQ(check("act", "prepare_marketplace_messages"), "The drafting action is linked to several plan steps.");
}

}  // namespace
}  // namespace tovik::step_config
