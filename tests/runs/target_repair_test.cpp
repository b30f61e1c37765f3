// Repairing the page target of a failed step through the dispatcher: the picked element
// replaces the step run's selector for this run only, revisions go one by one, and every
// refusal leaves the store as it was.

#include "runs/recovery/target_repair.h"

#include <nlohmann/json.hpp>

#include "runs/commands.h"
#include "runs/scheduler/scheduler_tick.h"
#include "steps/step_test_support.h"
#include "store/sqlite/statement.h"

namespace tovik::runs {
namespace {

using nlohmann::json;

// A failed live run of worker "w1" in profile "p1"; its step run "sr1" failed on a click.
class TargetRepair : public steps::testing::MigratedStore {
protected:
    // Lives as long as the fixture object, so the cases that clear the rows and call SetUp again
    // go on using the same table.
    ipc::CommandTable table = [] {
        ipc::CommandTable commands;
        register_commands(commands, program_scheduler_passes({}, {}));
        return commands;
    }();

    // Run, step run and runtime state all say failed, and the step has been approved, so a repair
    // with revision 0 is accepted. The step run's recorded settings have a `text` that the
    // worker's own step lacks, which lets the tests tell the run's copy from the saved step. The
    // cases below call this again after deleting the rows.
    void SetUp() override {
        run(R"sql(
INSERT INTO browser_profiles(id,name,site_name,start_url,data_store_identifier,created_at,updated_at) VALUES
  ('p1','Shop','shop.example.com','https://shop.example.com/','store-p1',1,1);
INSERT INTO workers(id,name,purpose,created_at,updated_at,browser_profile_id) VALUES('w1','Deals','Buy',1,1,'p1');
INSERT INTO worker_steps(id,worker_id,position,step_type,label,config_json,created_at,updated_at) VALUES
  ('ws1','w1',1,'click','Press buy','{"selector":"old"}',1,1);
INSERT INTO worker_runs(id,worker_id,status,started_at,trigger_type,created_at) VALUES
  ('r1','w1','failed',100,'manual',100);
INSERT INTO worker_step_runs(id,worker_run_id,worker_step_id,position,status,started_at,config_json_snapshot,
  step_type_snapshot,label_snapshot,attempt_count,approval_state,approval_decided_at) VALUES
  ('sr1','r1','ws1',1,'failed',100,'{"selector":"old","text":"keep me"}','click','Press buy',2,'approved',150);
INSERT INTO browser_runtime_state(profile_id,worker_id,run_id,control_state,updated_at) VALUES
  ('p1','w1','r1','failed',1);
)sql");
    }

    // Starts from a request that succeeds and replaces the given keys. repair({}) passes a null
    // value, which has no items, so the request goes out unchanged.
    steps::testing::Answer repair(json input) {
        json body = {{"profileId", "p1"}, {"runId", "r1"}, {"stepRunId", "sr1"}, {"expectedRevision", 0},
                     {"locator", {{"selector", "button.buy"}, {"text", "Buy"}}}};
        // A key is replaced whole, not merged: a locator given with only a text leaves the request
        // without a selector.
        for (auto& [key, value] : input.items())
            body[key] = value;
        return steps::testing::call_command(table, "repair_picked_step", json{{"input", body}}.dump().c_str());
    }
    std::string text(const std::string& sql) {
        auto statement = MUST(db.prepare(sql));
        if (!MUST(statement.step()))
            return "<none>";
        auto value = MUST(statement.row().optional_text(0));
        return value ? *value : "<null>";
    }
    // Gives the number of repairs and the highest revision, "0 0" when there are none. MAX over no
    // rows is NULL, and without COALESCE it would turn the whole joined text into NULL.
    std::string repairs() {
        return text("SELECT COUNT(*)||' '||COALESCE(MAX(revision),0) FROM worker_step_target_repairs");
    }
};

TEST_F(TargetRepair, RepairsGoOneRevisionAtATimeForThisRunOnly) {
    auto first = repair({});
    ASSERT_TRUE(first.ok) << first.error;
    // The answer is the new revision: the request expected 0, so this repair is number 1.
    EXPECT_EQ(first.value, 1);
    json after = json::parse(text("SELECT repair_config_json FROM worker_step_runs WHERE id='sr1'"));
    // The selector is overwritten and the picked locator is kept whole under `locators`. Its text
    // "Buy" does not replace the recorded "keep me".
    EXPECT_EQ(after, (json{{"selector", "button.buy"},
                           {"text", "keep me"},
                           {"locators", {{"selector", "button.buy"}, {"text", "Buy"}}}}));
    // The approval was given for a click on the old target, so it is withdrawn along with its
    // time. The collecting step in the next test keeps its approval.
    EXPECT_EQ(text("SELECT approval_state||' '||COALESCE(approval_decided_at,'none') FROM worker_step_runs"),
              "pending none");
    // The settings before the repair are kept as they were recorded, together with the attempt
    // count of 2 at which the repair was made.
    EXPECT_EQ(text("SELECT before_config_json||' '||after_attempt FROM worker_step_target_repairs"),
              R"({"selector":"old","text":"keep me"} 2)");
    EXPECT_EQ(text("SELECT message||' '||metadata_json FROM activity_events WHERE event_type='run_target_repaired'"),
              "Target repaired for \u201cPress buy\u201d in this run. "
              R"({"afterAttempt":2,"revision":1,"scope":"this_run_only","stepRunId":"sr1"})");
    // The worker's saved step is untouched, so a later run still starts from the selector `old`.
    EXPECT_EQ(text("SELECT config_json FROM worker_steps"), R"({"selector":"old"})");

    // The same request again is stale; the next revision chains from the first repair.
    EXPECT_EQ(repair({}).error, "This target was already repaired. Review the current step before changing it again.");
    // Names revision 1, the result of the first repair; with the default 0 it would be refused
    // like the request before it.
    auto second = repair({{"expectedRevision", 1}, {"locator", {{"selector", "#buy"}}}});
    ASSERT_TRUE(second.ok) << second.error;
    EXPECT_EQ(second.value, 2);
    // Compared as text, so the settings have to be stored in the compact form with sorted keys
    // that dump() writes.
    EXPECT_EQ(text("SELECT before_config_json FROM worker_step_target_repairs WHERE revision=2"), after.dump());
}

TEST_F(TargetRepair, ACollectingStepKeepsItsApproval) {
    // Only the step type differs from the seeded state, so the kept approval is due to that alone.
    run("UPDATE worker_step_runs SET step_type_snapshot='extract_text'");
    ASSERT_TRUE(repair({}).ok);
    EXPECT_EQ(text("SELECT approval_state FROM worker_step_runs"), "approved");
}

TEST_F(TargetRepair, RefusalsLeaveTheStoreAsItWas) {
    // Each case changes either the rows or the request, and the rest stays valid. The two size
    // cases meet different limits: a selector of 4097 characters is no valid target, while a short
    // selector with a text of 16400 characters is refused as too large.
    struct Case {
        const char* name;
        const char* setup;
        json input;
        std::string error;
    };
    const Case cases[] = {
        {"no selector", "", {{"locator", {{"text", "Buy"}}}}, "Choose a valid page target"},
        {"long selector", "", {{"locator", {{"selector", std::string(4097, 'a')}}}}, "Choose a valid page target"},
        {"large locator", "", {{"locator", {{"selector", "a"}, {"text", std::string(16400, 't')}}}},
         "The selected target is too large. Choose a simpler page element."},
        {"child run", "UPDATE worker_runs SET execution_mode='call_task'", json::object(),
         "This child runs an immutable version. Edit the original task, save a new reusable version and review a "
         "new parent run to change its target."},
        {"retried run", "UPDATE worker_runs SET status='running'", json::object(),
         "This failed step is no longer current. Reopen the run before repairing it."},
        {"other profile", "", {{"profileId", "p2"}},
         "This failed step is no longer current. Reopen the run before repairing it."},
        {"page step", "UPDATE worker_step_runs SET step_type_snapshot='open_page'", json::object(),
         "This step does not use a selectable page target"},
        {"busy worker",
         "INSERT INTO worker_runs(id,worker_id,status,started_at,trigger_type,created_at) "
         "VALUES('r2','w1','running',200,'manual',200)",
         json::object(), "This worker already has a live run."},
        {"stale revision", "", {{"expectedRevision", 3}},
         "This target was already repaired. Review the current step before changing it again."},
        {"no settings", "UPDATE worker_step_runs SET config_json_snapshot=NULL", json::object(),
         "This older run has no recorded settings. Edit the task and start a new run instead."},
        {"bad settings", "UPDATE worker_step_runs SET config_json_snapshot='[1]'", json::object(),
         "The recorded step settings are invalid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (*c.setup)
            run(c.setup);
        EXPECT_EQ(repair(c.input).error, c.error);
        // No repair was recorded, not even one that leaves the step run unchanged.
        EXPECT_EQ(repairs(), "0 0");
        // The step run has no repaired settings and still has its approval, so a refused repair
        // does not send the user back to approve the step again.
        EXPECT_EQ(text("SELECT COALESCE(repair_config_json,'none')||' '||approval_state FROM worker_step_runs "
                       "WHERE id='sr1'"),
                  "none approved");
        // Rows that name others go before the rows they name: runtime state and step runs before
        // runs, workers before profiles. That order also holds under foreign keys, and it frees
        // the ids that SetUp inserts again.
        run("DELETE FROM browser_runtime_state; DELETE FROM worker_step_runs; DELETE FROM worker_runs; "
            "DELETE FROM worker_steps; DELETE FROM activity_events; DELETE FROM workers; DELETE FROM browser_profiles;");
        SetUp();
    }
}

}  // namespace
}  // namespace tovik::runs
