// Repeated groups through their whole life in a live run: the start, each iteration's
// step runs, the advance from item to item, the completion, the saved failure choice,
// checkpoint failures, stops and failed runs.

#include "repeat_items/repeat_group_advance.h"
#include "repeat_items/item_failure_choice.h"
#include "repeat_items/repeat_group_start.h"
#include "repeat_items/repeat_group_stops.h"

#include "items/live_step_store.h"
#include "items/live/repeat_group_guard.h"
#include "runs/control/execution_control_state.h"

namespace tovik::repeat_items {
namespace {

// Body a limits the items, body b sorts what a produced.
constexpr const char* k_two_steps = R"({"bodySteps":[
  {"id":"a","stepType":"limit_items","label":"Keep","config":{},"incoming":[{"fromStepId":"$item","inputKey":"items","outputKey":"items"}]},
  {"id":"b","stepType":"sort_items","label":"Order","config":{"field":"n"},"incoming":[{"fromStepId":"a","inputKey":"items","outputKey":"items"}]}],
  "onItemFailure":"skip"})";

// Puts the group step g between a completed and a queued step of run r1 and lets each test play
// the engine by hand: start begins the group, finish writes body step results into the table, and
// advance acts on what it finds there. The helpers answer in plain text, so a whole state is
// compared in one line.
class RepeatGroupTest : public items::testing::LiveStepStore {
protected:
    // Matches the runtime_id of the session row for r1. start and advance pass it next to a fixed
    // "r1", so a test that switches it to the other run has to call the group functions directly.
    std::string profile = "local-run:r1";
    // Read each time the service is asked, so a test can change the answer between two calls.
    bool call_role = true;

    void SetUp() override {
        LiveStepStore::SetUp();
        execute(R"sql(
INSERT INTO local_execution_sessions (run_id, runtime_id, worker_id, control_state, updated_at) VALUES
    ('r1', 'local-run:r1', 'w1', 'running', 1), ('t1', 'local-run:t1', 'w1', 'running', 1);
)sql");
        // Positions 0, 1 and 2 leave no gap behind g, so the layout checks show that body steps
        // are placed before the step called after and not just added at the end.
        step_run("src", 0, "extract_links", "completed");
        step_run("g", 1, "repeat_items", "running");
        step_run("after", 2, "save_result", "queued");
        // The open attempt of g lets the tests check that it ends together with the group step.
        execute("INSERT INTO worker_step_attempts (id, worker_step_run_id, worker_run_id, attempt_number, status, "
                "started_at, created_at) VALUES ('attempt-g', 'g', 'r1', 1, 'running', 1, 1)");
    }

    // The lambdas that capture this read the fixture when they are called, so the returned
    // services must not outlive it.
    RepeatGroupServices group_services() {
        RepeatGroupServices group;
        group.steps = services();
        group.read_run_call_role = [this](store::Database&, std::string_view, std::string_view) -> Result<bool> {
            return call_role;
        };
        group.resolve_child_call_authority = [](store::Database&,
                                                std::string_view) -> Result<std::optional<nlohmann::json>> {
            return std::nullopt;
        };
        group.check_called_action_websites = [](const nlohmann::json&, const nlohmann::json&) -> Result<> { return {}; };
        // This one passes on to the function the runs use, so the control_state column really
        // changes and can be checked after a failed checkpoint.
        group.update_execution_control_state = [](store::Database& connection, std::string_view owner,
                                                  std::string_view run, std::string_view state,
                                                  std::int64_t now) -> Result<std::int64_t> {
            return runs::update_execution_control_state(connection, owner, run, state, now, std::nullopt);
        };
        return group;
    }

    std::string start(const std::string& settings, const std::string& items, const std::string& step = "g") {
        auto started = start_repeat_group(db, group_services(), items::LiveStepRun{profile, "r1", step, 1},
                                          MUST(json::parse(settings)),
                                          items::output_items_array(MUST(json::parse(items))));
        return started ? "ok" : "error:" + started.error();
    }
    std::string advance() {
        auto advanced = advance_repeat_group(db, group_services(), "r1", profile);
        // The outer result tells whether the call failed and the inner bool whether the group
        // moved on, so "waiting" is a success without a step forward.
        return advanced ? (*advanced ? "advanced" : "waiting") : "error:" + advanced.error();
    }
    // Completes a body step run of the group with `output`.
    void finish(const std::string& id, const std::string& output, const std::string& status = "completed") {
        // Writes past the engine with any status and any text, which lets a test plant a failed
        // step or output that is not JSON. Nothing reacts until the next advance.
        sql("UPDATE worker_step_runs SET status=?2, output_json=?3 WHERE id=?1", id, status, output);
    }
    // The run's step runs in position order: "id:status".
    std::string layout() {
        // The ids alone would not show where a step run was placed; the order by position does.
        // Each entry ends in a space, so expected texts end in one too.
        auto rows = MUST(list("SELECT id || ':' || status FROM worker_step_runs WHERE worker_run_id='r1' ORDER BY position",
                              [](const store::Row& row) { return row.text(0); }));
        std::string text;
        for (const std::string& row : rows)
            text.append(row).append(" ");
        return text;
    }
    std::string iterations() {
        auto rows = MUST(list("SELECT status FROM repeat_item_iterations WHERE parent_step_run_id='g' ORDER BY "
                              "iteration_index",
                              [](const store::Row& row) { return row.text(0); }));
        std::string text;
        for (const std::string& row : rows)
            text.append(row).append(" ");
        return text;
    }
    std::string group_status() { return column("SELECT status FROM repeat_item_runs WHERE parent_step_run_id=?1", "g"); }
    nlohmann::json group_output() { return MUST(json::parse(output_of("g"))); }
    // Takes the newest event of the type, so a message logged earlier in the same test does not
    // hide a later one.
    std::string activity(const std::string& type) {
        return column("SELECT message FROM activity_events WHERE event_type=?1 ORDER BY rowid DESC LIMIT 1", type);
    }
};

// Three items take two different ends: the first and third complete and the second is skipped,
// which gives the counts 2 and 1 in the closing message.
TEST_F(RepeatGroupTest, EachItemRunsItsBodyRightBehindTheGroupOneAfterAnother) {
    ASSERT_EQ(start(k_two_steps, R"([{"n":1},{"n":2},{"n":3}])"), "ok");
    // Only the first item has step runs at this point. Their ids join the group step, the
    // iteration index and the body step id, and $item is completed from the start because it only
    // carries the item for the body to read.
    EXPECT_EQ(layout(), "src:completed g:iterating g:item:0:$item:completed g:item:0:a:queued g:item:0:b:queued "
                        "after:queued ");
    // The iteration rows exist for all three items at once, unlike the step runs, which come one
    // item at a time.
    EXPECT_EQ(iterations(), "running pending pending ");
    EXPECT_EQ(group_status(), "active");
    EXPECT_EQ(json::to_text(group_output()),
              R"({"completedIterations":0,"itemCount":3,"items":[],"iterationResults":[],"skippedIterations":0})");
    // The single item is wrapped in a list, so the first body step can read it as an ordinary
    // items input.
    auto input = MUST(json::parse(output_of("g:item:0:$item")));
    EXPECT_EQ(json::to_text(input["items"]), R"([{"n":1}])");
    EXPECT_EQ(input["iterationIndex"], 0);
    // The source "a" from the settings has become "g:item:0:a", which ties b to the a of its own
    // iteration. Left as "a", it would name no step run of this run.
    auto contract = MUST(json::parse(column("SELECT contract_json_snapshot FROM worker_step_runs WHERE id=?1", "g:item:0:b")));
    EXPECT_EQ(json::to_text(contract),
              R"({"accepts":["items"],"incoming":[{"fromStepId":"g:item:0:a","inputKey":"items","outputKey":"items"}],)"
              R"("loopContext":{"bodyStepId":"b","iterationIndex":0,"parentPlanStepId":"g","parentStepRunId":"g"},)"
              R"("nodeType":"sort_items","produces":["items"],"version":1})");
    // Labels count items from one, while iterationIndex and the ids count from zero.
    EXPECT_EQ(column("SELECT label_snapshot FROM worker_step_runs WHERE id=?1", "g:item:0:$item"), "Item 1 · Input");
    EXPECT_EQ(column("SELECT label_snapshot FROM worker_step_runs WHERE id=?1", "g:item:0:b"), "Item 1 · Order");

    EXPECT_EQ(advance(), "waiting") << "the iteration's body steps are still queued";
    // One finished body step is not enough: b is still queued, so the next advance has to wait as
    // well.
    finish("g:item:0:a", R"({"items":[{"n":1}],"summary":{}})");
    EXPECT_EQ(advance(), "waiting");
    finish("g:item:0:b", R"({"items":[{"n":1,"sorted":true}],"summary":{}})");
    ASSERT_EQ(advance(), "advanced");
    EXPECT_EQ(iterations(), "completed running pending ");
    EXPECT_EQ(group_output()["completedIterations"], 1);
    // The settings name no output step, and the collected entry is the one b returned, with its
    // sorted field, and not the plain item a returned.
    EXPECT_EQ(json::to_text(group_output()["items"]), R"([{"n":1,"sorted":true}])");
    // The step runs of the finished item stay in place, those of the second follow them, and the
    // step after the group moves further back.
    EXPECT_EQ(layout(), "src:completed g:iterating g:item:0:$item:completed g:item:0:a:completed g:item:0:b:completed "
                        "g:item:1:$item:completed g:item:1:a:queued g:item:1:b:queued after:queued ");

    // The second item's first step is skipped: the iteration adds no items.
    finish("g:item:1:a", R"({"items":[{"n":2}]})", "skipped");
    // b completes with an item of its own, yet the one skipped step makes the whole iteration
    // skipped, so {"n":2} is missing from the final list.
    finish("g:item:1:b", R"({"items":[{"n":2}]})");
    ASSERT_EQ(advance(), "advanced");
    finish("g:item:2:a", R"({"items":[]})");
    // A bare list counts as items just like an object with an items field.
    finish("g:item:2:b", R"([{"n":3}])");
    ASSERT_EQ(advance(), "advanced");
    EXPECT_EQ(iterations(), "completed skipped completed ");
    EXPECT_EQ(group_status(), "completed");
    // The last advance settles the group row, the step run g and its attempt together; if one were
    // left open, the records would disagree about whether the step is done.
    EXPECT_EQ(status_of("g"), "completed");
    EXPECT_EQ(column("SELECT status FROM worker_step_attempts WHERE id=?1", "attempt-g"), "completed");
    EXPECT_EQ(json::to_text(group_output()["items"]), R"([{"n":1,"sorted":true},{"n":3}])");
    EXPECT_EQ(activity("repeat_items_completed"), "Repeated group finished: 2 items completed, 1 skipped.");
    EXPECT_EQ(advance(), "waiting") << "a completed group is never advanced again";
}

TEST_F(RepeatGroupTest, TheOutputStepAndAnUnfinishedStepDecideTheIterationOutput) {
    // b comes last but produces no items, so outputFromStepId points back to a for the iteration's
    // result.
    std::string settings = R"({"bodySteps":[
      {"id":"a","stepType":"limit_items","label":"Keep","config":{},"incoming":[{"fromStepId":"$item","inputKey":"items","outputKey":"items"}]},
      {"id":"b","stepType":"wait","label":"Pause","config":{"seconds":1}}],"outputFromStepId":"a"})";
    ASSERT_EQ(start(settings, R"([{"n":1},{"n":2}])"), "ok");
    finish("g:item:0:a", R"({"items":["x","y"],"summary":{}})");
    finish("g:item:0:b", "{}", "failed");
    EXPECT_EQ(advance(), "waiting") << "a failed body step keeps the iteration open";
    // The output stays the same and only the status changes from failed to completed, which shows
    // that the status alone was holding the iteration open.
    finish("g:item:0:b", "{}");
    ASSERT_EQ(advance(), "advanced");
    auto recorded = MUST(json::parse(column("SELECT output_json FROM repeat_item_iterations WHERE parent_step_run_id='g' "
                                            "AND iteration_index=?1 || ''",
                                            "0")));
    EXPECT_EQ(recorded["selectedStepId"], "a");
    EXPECT_EQ(json::to_text(recorded["items"]), R"(["x","y"])");
    // The outputs are filed under the body id b and not under the step run id, and b is recorded
    // although a supplies the items.
    EXPECT_EQ(json::to_text(recorded["steps"]["b"]), R"({"error":null,"output":{},"status":"completed"})");
}

TEST_F(RepeatGroupTest, StartRefusalsLeaveTheStoreAsItWas) {
    nlohmann::json many = nlohmann::json::array();
    // 26 items are one more than the default limit of 25.
    for (int index = 0; index < 26; ++index)
        many.push_back({{"n", index}});
    // The recovery choice comes from the item, so it can only be checked once the item's value is
    // bound: "skip" passes for the first item and "explode" is refused for the second.
    std::string with_choice = R"({"bodySteps":[{"id":"a","stepType":"limit_items","label":"Keep",
        "config":{"onFailure":"{{item.choice}}"},"incoming":[{"fromStepId":"$item","inputKey":"items","outputKey":"items"}]}]})";
    // The body reads from src, a step outside the group. Being completed does not make src a
    // usable source here, as it has no item list saved yet.
    std::string outside = R"({"bodySteps":[{"id":"a","stepType":"limit_items","label":"Keep","config":{},
        "incoming":[{"fromStepId":"src","inputKey":"items","outputKey":"items"}]}]})";
    // Without declared websites the item addresses are still checked: the public first one passes
    // and the loopback second one is refused.
    std::string open_item = R"({"bodySteps":[{"id":"o","stepType":"open_page","label":"Open",
        "config":{"url":"{{item.url}}"}}]})";
    // The same step with a declared website, where an address that is public but on another host
    // is refused.
    std::string declared = R"({"allowedWebsiteOrigins":["https://shop.example"],"bodySteps":[{"id":"o",
        "stepType":"open_page","label":"Open","config":{"url":"{{item.url}}"}}]})";
    struct Case {
        const char* name;
        std::string settings;
        std::string items;
        const char* expected;
    };
    // Where the second item is the bad one, the first has already been prepared without trouble.
    // The refusal must still leave nothing behind, so a group never starts with only part of its
    // items.
    const Case cases[] = {
        {"above the default limit", k_two_steps, json::to_text(many),
         "error:This group received 26 items, above its limit of 25. Add a Limit items step or raise the limit before "
         "running it."},
        {"invalid settings", R"({"bodySteps":[]})", "[]", "error:Add between 1 and 20 steps to the repeated group."},
        {"an item's prepared step fails its check", with_choice, R"([{"choice":"skip"},{"choice":"explode"}])",
         "error:Item 2: Choose a valid step recovery choice."},
        {"a binding that finds nothing", with_choice, R"([{"choice":"skip"},{}])",
         "error:Item 2 has no choice value required by a repeated step."},
        {"an item address to a private host without declared websites", open_item,
         R"([{"url":"https://shop.example/1"},{"url":"http://127.0.0.1/admin"}])",
         "error:Item 2: Declared website permissions require public addresses, without local or private destinations."},
        {"an item address outside the declared websites", declared,
         R"([{"url":"https://elsewhere.example/1"}])",
         "error:Item 1: A repeated website address is outside its declared allowed websites."},
        {"an outside source without output", outside, R"([{"n":1}])",
         "error:Keep needs a completed item-list source before this repeated group."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one store without a reset between them, so each refusal must leave g
        // running and the tables unchanged for the next row to start from the same state.
        EXPECT_EQ(start(c.settings, c.items), c.expected);
        EXPECT_EQ(status_of("g"), "running");
        EXPECT_EQ(MUST(store::query_integer(db, "SELECT COUNT(*) FROM repeat_item_runs")), 0);
        // The three are src, g and after from SetUp.
        EXPECT_EQ(MUST(store::query_integer(db, "SELECT COUNT(*) FROM worker_step_runs")), 3);
    }
    // With a list saved on src, the very settings refused above are accepted.
    finish("src", R"({"items":[{"n":1}]})");
    EXPECT_EQ(start(outside, R"([{"n":1}])"), "ok") << "a completed list source lets the group start";
    // A second repeat step in the same run is refused while g is open, even with no items to work
    // on.
    step_run("g2", 20, "repeat_items", "running");
    EXPECT_EQ(start(k_two_steps, "[]", "g2"), "error:Finish the current repeated group before starting another.");
    // The group of g is still open here too, yet the answer is about the step itself, so that
    // check comes before the one for an open group.
    EXPECT_EQ(start(k_two_steps, "[]", "after"), "error:Only a repeat step can start an item group.");
}

TEST_F(RepeatGroupTest, AGroupWithoutItemsCompletesAndAPausedRunRequeuesTheStep) {
    execute("UPDATE worker_runs SET status='paused' WHERE id='r1'");
    // A pause is not an error: start answers "ok" but puts the step back in the queue with a note,
    // so the group can begin once the run goes on.
    ASSERT_EQ(start(k_two_steps, R"([{"n":1}])"), "ok");
    EXPECT_EQ(status_of("g"), "queued");
    EXPECT_EQ(column("SELECT error_message FROM worker_step_runs WHERE id=?1", "g"),
              "Paused before the repeated group started");
    EXPECT_EQ(group_status(), "NULL");

    // The paused start left g queued, so both the run and the step are set to running before the
    // group is started again.
    execute("UPDATE worker_runs SET status='running' WHERE id='r1'; UPDATE worker_step_runs SET status='running' "
            "WHERE id='g'");
    // With no items there is no iteration whose end could lead to an advance, so start itself has
    // to complete the group and its step.
    ASSERT_EQ(start(k_two_steps, "[]"), "ok");
    EXPECT_EQ(status_of("g"), "completed");
    EXPECT_EQ(group_status(), "completed");
    EXPECT_EQ(activity("repeat_items_completed"), "Repeated group finished: 0 items completed, 0 skipped.");
}

TEST_F(RepeatGroupTest, TheSavedFailureChoiceSkipsStopsOrLeavesTheStep) {
    ASSERT_EQ(start(k_two_steps, R"([{"n":1},{"n":2}])"), "ok");
    finish("g:item:0:a", "{}", "failed");
    // src belongs to the run but not to a group, so the group's choice does not apply to it.
    EXPECT_EQ(MUST(apply_saved_item_failure_choice(db, "r1", "src", "Oops")), ItemFailureOutcome::not_in_group);
    ASSERT_EQ(MUST(apply_saved_item_failure_choice(db, "r1", "g:item:0:a", "Oops")), ItemFailureOutcome::item_skipped);
    // Skipping the item also settles b, which was still queued; left that way it would hold the
    // iteration open.
    EXPECT_EQ(status_of("g:item:0:a") + " " + status_of("g:item:0:b"), "skipped skipped");
    EXPECT_EQ(activity("repeat_item_skipped"), "Item 1 could not finish and was skipped using the group's saved choice.");
    // The choice only settles the item's steps. The advance is what moves the group on to the
    // second item.
    ASSERT_EQ(advance(), "advanced");
    EXPECT_EQ(iterations(), "skipped running ");
    EXPECT_EQ(MUST(apply_saved_item_failure_choice(db, "r1", "g:item:0:b", "Oops")), ItemFailureOutcome::not_in_group)
        << "a step of an earlier iteration";

    // The choice is read from the group row at each failure, so changing the row is enough to try
    // the other choices on the same group.
    execute("UPDATE repeat_item_runs SET failure_policy='pause'");
    // With "pause" the step is left untouched, still queued, and the caller has to deal with the
    // failure.
    EXPECT_EQ(MUST(apply_saved_item_failure_choice(db, "r1", "g:item:1:a", "Oops")), ItemFailureOutcome::left_to_engine);
    EXPECT_EQ(status_of("g:item:1:a"), "queued");

    execute("UPDATE repeat_item_runs SET failure_policy='stop'");
    // Unlike a skip, a stop needs no advance: the group, its running iteration and the step g are
    // closed in this call. The iteration skipped earlier keeps its status.
    ASSERT_EQ(MUST(apply_saved_item_failure_choice(db, "r1", "g:item:1:a", "Oops")), ItemFailureOutcome::group_stopped);
    EXPECT_EQ(group_status(), "aborted");
    EXPECT_EQ(iterations(), "skipped failed ");
    EXPECT_EQ(status_of("g"), "failed");
    EXPECT_EQ(items::check_repeat_group_not_stopped(db, "r1").error(),
              "This repeated group was stopped by its saved failure policy. Review the task and start a new run.");
}

TEST_F(RepeatGroupTest, AnUnrecordableCheckpointFailsTheRunVisibly) {
    ASSERT_EQ(start(k_two_steps, R"([{"n":1},{"n":2}])"), "ok");
    finish("g:item:0:a", "{}");
    // Both body steps count as completed, so the advance goes on to read their outputs and meets
    // the broken JSON only then.
    finish("g:item:0:b", "{not json");
    EXPECT_EQ(advance(), "error:A repeated step returned unreadable output.");
    // The cause is placed inside a longer message, and the same text is expected as the run's
    // summary and as the activity entry, while advance returns the bare cause.
    std::string message = "The repeated group could not record its next checkpoint: A repeated step returned "
                          "unreadable output. Review the task and start a new run.";
    // The step named as failed is the group step g, not the body step b that returned the broken
    // text.
    EXPECT_EQ(column("SELECT status || '|' || error_summary || '|' || failed_step_label FROM worker_runs WHERE id=?1", "r1"),
              "failed|" + message + "|g");
    EXPECT_EQ(group_status(), "aborted");
    // The second item never began and stays pending; only the running iteration is marked failed.
    EXPECT_EQ(iterations(), "failed pending ");
    EXPECT_EQ(column("SELECT status FROM workers WHERE id=?1", "w1"), "needs_attention");
    EXPECT_EQ(column("SELECT control_state FROM local_execution_sessions WHERE run_id=?1", "r1"), "needs_attention");
    EXPECT_EQ(activity("repeat_items_checkpoint_failed"), message);

    // A child run whose parent invocation is gone fails its checkpoint the same way.
    execute("UPDATE workers SET status='active'");
    // With no call role and no child call authority to be found, run t1 has lost its link to a
    // parent.
    call_role = false;
    profile = "local-run:t1";
    step_run("tg", 1, "repeat_items", "running", std::nullopt, "{}", "t1");
    // The start succeeds although the role is already gone; the refusal comes with the advance.
    ASSERT_TRUE(start_repeat_group(db, group_services(), items::LiveStepRun{profile, "t1", "tg", 1},
                                   MUST(json::parse(k_two_steps)), items::output_items_array(MUST(json::parse("[1]")))));
    // The pattern settles the step runs of the first item in one go, so the advance has a finished
    // iteration to record.
    execute("UPDATE worker_step_runs SET status='completed' WHERE id LIKE 'tg:item:0:%'");
    auto advanced = advance_repeat_group(db, group_services(), "t1", profile);
    EXPECT_EQ(advanced.error(), "The child run no longer has a current parent invocation and browser binding.");
    EXPECT_EQ(column("SELECT status FROM worker_runs WHERE id=?1", "t1"), "failed");
    EXPECT_EQ(column("SELECT status FROM workers WHERE id=?1", "w1"), "active") << "a test run leaves the worker alone";
}

TEST_F(RepeatGroupTest, StoppingOrFailingTheRunSettlesItsGroups) {
    ASSERT_EQ(start(k_two_steps, R"([{"n":1},{"n":2}])"), "ok");
    // Cancelling settles the running and the pending iteration alike, and g ends as skipped and
    // not as failed, since the user chose to stop.
    ASSERT_TRUE(cancel_repeat_groups_of_run(db, "r1", 5));
    EXPECT_EQ(status_of("g"), "skipped");
    EXPECT_EQ(column("SELECT error_message FROM worker_step_runs WHERE id=?1", "g"), "Repeated group stopped by the user.");
    EXPECT_EQ(iterations(), "cancelled cancelled ");
    EXPECT_EQ(group_status(), "cancelled");

    // Removes the first group and sets g and its attempt back to running, so that the same step
    // can start a second group.
    execute("DELETE FROM repeat_item_runs; DELETE FROM worker_step_runs WHERE id LIKE 'g:%'; "
            "UPDATE worker_step_runs SET status='running' WHERE id='g'; UPDATE worker_step_attempts SET status='running'");
    ASSERT_EQ(start(k_two_steps, R"([{"n":1},{"n":2}])"), "ok");
    ASSERT_TRUE(fail_repeat_groups_of_run(db, "r1", 6, "The browser closed."));
    // Only the group's own steps are settled. The step after the group stays queued.
    EXPECT_EQ(status_of("g") + " " + status_of("g:item:0:a") + " " + status_of("after"), "failed skipped queued");
    // The running item carries the failure, and the one that never started is cancelled.
    EXPECT_EQ(iterations(), "failed cancelled ");
    EXPECT_EQ(group_status(), "aborted");
    EXPECT_EQ(column("SELECT status FROM worker_step_attempts WHERE id=?1", "attempt-g"), "failed");
}

}  // namespace
}  // namespace tovik::repeat_items
