// Live runs that need no browser: started through the dispatcher, driven step by step in
// the background, finished, and failed or retried by each step's saved failure choice.

#include "runs/advance/step_failure.h"

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "run_test_support.h"
#include "runs/fault_points.h"
#include "runs/local/local_run_start.h"
#include "workers/definition/worker_queries.h"
#include "workers/plans/plan_run_check.h"
#include "workers/plans/plan_versions.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"

namespace tovik::runs {
namespace {

// Starts runs through the app's commands or start_local_run, waits for the background drive to
// end, then compares the rows and events it left with exact text. The fixture gives every test
// worker w1 with two steps, one making items B, A and C and one keeping two of them; tests add
// steps or rewrite these by id before starting. Since a start answers before its run has ended,
// settled_run has to come between a start and any look at the results. The last test needs no
// store and calls the failure choice directly.
class LiveLocalRun : public testing::RunStore {
protected:
    // Later expectations rest on these values: next_run_at 5000 is compared after a run, the
    // titles are out of alphabetical order so that sorting would show, and the ids s-items and
    // s-limit are what tests rewrite.
    void SetUp() override {
        add_worker({.id = "w1", .name = "Lister", .status = "active", .next_run_at = 5000});
        add_step("s-items", "w1", 0, "create_items", R"({"items":[{"title":"B"},{"title":"A"},{"title":"C"}]})", true,
                 "Make items");
        add_step("s-limit", "w1", 1, "limit_items", R"({"maximum":2})", true, "Keep two");
    }

    // Answers as soon as the command does, with the run still being driven on another thread, so a
    // good answer says the run started and nothing about how it ends.
    workers::testing::Answer start(const std::string& worker = "w1") {
        return call_with_app("start_live_worker", nlohmann::json{{"id", worker}}.dump());
    }

    // Waits for the background drive to end: the run reached an end state and the drive
    // published it twice (once where the run ended, once as the drive's last act), after
    // `earlier` states of that kind were already sent.
    std::string settled_run(size_t earlier = 0) {
        // 500 polls 10 ms apart give a run at least five seconds. After that the "still ..." text
        // makes the caller's comparison fail and show the status the run was stuck in, where an
        // endless wait would hang the suite.
        for (int i = 0; i < 500; ++i) {
            // Only the newest run is looked at; id settles equal start times, so every poll picks
            // the same row.
            std::string status = text("SELECT status FROM worker_runs ORDER BY started_at DESC, id DESC LIMIT 1");
            if (status == "completed" || status == "failed") {
                // Counts the states sent so far with this same status, whichever run sent them.
                // That is why `earlier` has to cover former runs: after one completed run two such
                // states are already there, so a second completed run needs settled_run(2) and
                // waits for four.
                size_t sent = 0;
                for (const auto& state : events("focused-run-state"))
                    sent += state["status"] == status ? 1 : 0;
                // The stored status alone is not enough to go on: the drive may still be working
                // between its two announcements, and a test that went on then could race with it.
                if (sent >= earlier + 2)
                    return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return "still " + text("SELECT status FROM worker_runs ORDER BY started_at DESC, id DESC LIMIT 1");
    }

    // The step runs of the latest run.
    std::string step_runs() {
        // Gives one entry per step run, as in "limit_items completed 1". In SQL, joining text to
        // NULL gives NULL, so the inner COALESCE drops the space together with a missing error
        // message, and a NULL attempt count reads as 0.
        return rows("SELECT step_type_snapshot||' '||status||' '||COALESCE(attempt_count,0)||COALESCE(' '||"
                    "error_message,'') AS line FROM worker_step_runs WHERE worker_run_id=(SELECT id FROM worker_runs "
                    "ORDER BY started_at DESC, id DESC LIMIT 1) ORDER BY position");
    }
};

TEST_F(LiveLocalRun, ALocalTaskRunsToCompletionWithoutABrowser) {
    auto answer = start();
    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(answer.value["worker"]["id"], "w1");
    ASSERT_EQ(settled_run(), "completed");
    EXPECT_EQ(step_runs(), "create_items completed 1 | limit_items completed 1");
    // A maximum of 2 keeps the first two items as they came, B then A, and drops C.
    EXPECT_EQ(text("SELECT json_extract(output_json,'$.items') FROM worker_step_runs WHERE worker_step_id='s-limit'"),
              R"([{"title":"B"},{"title":"A"}])");
    EXPECT_EQ(rows("SELECT status AS line FROM worker_step_attempts ORDER BY started_at"), "completed | completed");
    // The session's runtime id is built from the run id, so each can be found from the other, and
    // the session goes back to idle once the run has completed.
    EXPECT_EQ(text("SELECT r.runtime_kind||' '||s.runtime_id||' '||s.control_state FROM worker_runs r JOIN "
                   "local_execution_sessions s ON s.run_id=r.id"),
              "local local-run:" + text("SELECT id FROM worker_runs") + " idle");
    // Events can share a created_at millisecond; rowid then keeps them in the order they were
    // written.
    EXPECT_EQ(rows("SELECT event_type||' '||message AS line FROM activity_events WHERE worker_run_id IS NOT NULL "
                   "ORDER BY created_at, rowid"),
              "worker_started Started processing without opening a browser. | worker_completed Task run completed.");
    // The run fills last_run_at but leaves the worker's planned time at the 5000 set in SetUp.
    EXPECT_EQ(text("SELECT status||' '||next_run_at||' '||(last_run_at IS NOT NULL) FROM workers"), "active 5000 1");
    EXPECT_EQ(events("focused-run-state").front()["status"], "running");
}

// A run long enough that its step runs outnumber the few under way or next in line, which
// each step reads through indexes of those alone: every step still runs once, in its
// order, on its predecessor's output, and is announced as it runs.
TEST_F(LiveLocalRun, ALongRunRunsEveryStepOnceInItsOrder) {
    // Two steps come from SetUp and the loop adds positions 2 to 39, which makes 40.
    constexpr int k_steps = 40;
    for (int position = 2; position < k_steps; ++position)
        add_step("s-keep-" + std::to_string(position), "w1", position, "limit_items",
                 position < 25 ? R"({"maximum":2})" : R"({"maximum":1})", true, "Keep");
    ASSERT_TRUE(start().ok);
    ASSERT_EQ(settled_run(), "completed");

    // The three expected texts grow together, one entry per position. Item counts go 3 at position
    // 0, then 2 for positions 1 to 24, then 1 for positions 25 to 39.
    std::string steps = "create_items completed 1";
    std::string kept = "0 3";
    std::string positions = "0";
    for (int position = 1; position < k_steps; ++position) {
        steps += " | limit_items completed 1";
        kept += " | " + std::to_string(position) + (position < 25 ? " 2" : " 1");
        positions += " | " + std::to_string(position);
    }
    EXPECT_EQ(step_runs(), steps);
    EXPECT_EQ(rows("SELECT position||' '||json_array_length(output_json,'$.items') AS line FROM worker_step_runs "
                   "ORDER BY position"),
              kept);
    // Sorted by when the attempts started, not by position, so a step run out of turn changes the
    // text, and a step completed twice adds an entry.
    EXPECT_EQ(rows("SELECT s.position||'' AS line FROM worker_step_attempts a JOIN worker_step_runs s ON "
                   "s.id=a.worker_step_run_id WHERE a.status='completed' ORDER BY a.started_at, a.rowid"),
              positions);
    // Forty steps still log just two activity events; completed steps add none of their own.
    EXPECT_EQ(rows("SELECT event_type AS line FROM activity_events WHERE worker_run_id IS NOT NULL ORDER BY "
                   "created_at, rowid"),
              "worker_started | worker_completed");
    // The running states name each step as it runs, in the run's order.
    std::string announced;
    // Below any real position, so that position 0 counts as a change and is taken up.
    std::int64_t last = -1;
    // Several running states in a row for one step fold into one entry, but going back to an
    // earlier step would add another and break the comparison.
    for (const auto& state : events("focused-run-state"))
        if (state["status"] == "running" && state["position"].get<std::int64_t>() != last) {
            last = state["position"].get<std::int64_t>();
            announced += (announced.empty() ? "" : " | ") + std::to_string(last);
        }
    EXPECT_EQ(announced, positions);
}

// At each admission's commit: how many of the run's step runs the engine's transaction
// holds completed that the store does not hold completed yet for everyone else.
std::mutex g_completions_mutex;
// One entry per admission, in order. The drive's thread appends and the test's thread reads, hence
// the lock.
std::vector<std::int64_t> g_uncommitted_completions;  // guarded by g_completions_mutex

// Called by the engine at each of its named points, on the connection whose transaction is open
// there. Only the point just before an admission's commit is of use here, as later the completion
// would be visible to every connection.
void note_uncommitted_completions(store::Database& connection, std::string_view point) {
    if (point != "admission.before_commit")
        return;
    // Counts over the whole store with no filter by run, which works because the test using it has
    // a single run.
    constexpr std::string_view completed = "SELECT COUNT(*) FROM worker_step_runs WHERE status='completed'";
    // A connection sees its own uncommitted writes, so this count includes a completion made in
    // the open transaction.
    const std::int64_t inside = MUST(store::query_integer(connection, completed));
    // A second connection sees committed rows only. At the third admission the engine's own
    // connection counts 2 completed steps and this one counts 1, so 1 is noted.
    auto outside = MUST(store::open_database());
    const std::int64_t committed = MUST(store::query_integer(outside, completed));
    std::lock_guard lock(g_completions_mutex);
    g_uncommitted_completions.push_back(inside - committed);
}

// A step's completion and the next step's admission reach the store in one commit, so a
// step costs one durable commit: at every admission after the first, the step before it
// stands completed only inside the admitting transaction. The run still runs every step
// once, in its order, on its predecessor's output.
TEST_F(LiveLocalRun, EachLaterStepIsAdmittedInTheCommitThatCompletesTheStepBeforeIt) {
    // With the two from SetUp this makes four steps, so four admissions are expected below.
    add_step("s-keep-2", "w1", 2, "limit_items", R"({"maximum":1})", true, "Keep one");
    add_step("s-keep-3", "w1", 3, "limit_items", R"({"maximum":1})", true, "Keep one");
    // The list is global and outlives a test, so entries left from an earlier pass in the same
    // process would spoil the comparison.
    g_uncommitted_completions.clear();
    // Set before the start, since the first admission can come as soon as the run exists.
    set_fault_point_observer(note_uncommitted_completions);
    // A failed ASSERT returns from the test early; the destructor removes the observer on that
    // path too, so it isn't called during later tests.
    struct Unobserve {
        ~Unobserve() { set_fault_point_observer(nullptr); }
    } const unobserve;
    ASSERT_TRUE(start().ok);
    ASSERT_EQ(settled_run(), "completed");
    {
        std::lock_guard lock(g_completions_mutex);
        // The first admission has no step before it and gives 0. If a completion were committed on
        // its own before the next admission, its entry would be 0 instead of 1.
        EXPECT_EQ(g_uncommitted_completions, (std::vector<std::int64_t>{0, 1, 1, 1}));
    }
    EXPECT_EQ(step_runs(),
              "create_items completed 1 | limit_items completed 1 | limit_items completed 1 | limit_items completed 1");
    // The items go from three to two to one and stay at one, and the one left is B, the first
    // made.
    EXPECT_EQ(text("SELECT json_extract(output_json,'$.items') FROM worker_step_runs WHERE worker_step_id='s-keep-3'"),
              R"([{"title":"B"}])");
    EXPECT_EQ(rows("SELECT status AS line FROM worker_step_attempts ORDER BY started_at, rowid"),
              "completed | completed | completed | completed");
}

TEST_F(LiveLocalRun, AStepTestLeavesTheWorkerAlone) {
    // The override is JSON text carried inside a JSON string, which is why its quotes are escaped.
    // With fromHere false only the named step runs, so s-limit gets no step run.
    auto answer = call_with_app("start_live_test", R"({"workerId":"w1","stepId":"s-items","fromHere":false,)"
                                                   R"("configOverrideJson":"{\"items\":[{\"title\":\"Z\"}]}"})");
    ASSERT_TRUE(answer.ok) << answer.error;
    ASSERT_EQ(settled_run(), "completed");
    EXPECT_EQ(step_runs(), "create_items completed 1");
    // The run's own snapshot holds the override, which shows the step ran on Z and not on its
    // saved items.
    EXPECT_EQ(text("SELECT config_json_snapshot FROM worker_step_runs"), R"({"items":[{"title":"Z"}]})");
    EXPECT_EQ(rows("SELECT event_type AS line FROM activity_events WHERE worker_run_id IS NOT NULL ORDER BY "
                   "created_at, rowid"),
              "step_test_started | step_test_completed");
    // The dash stands for a NULL last_run_at: unlike a full run, a test does not count as the
    // worker having run.
    EXPECT_EQ(text("SELECT status||' '||COALESCE(last_run_at,'-') FROM workers"), "active -");
}

TEST_F(LiveLocalRun, AStepTestTakesItsInputFromTheLatestCompletedRun) {
    const std::string test_limit = R"({"workerId":"w1","stepId":"s-limit","fromHere":false})";
    // Without a completed run the test is refused before any run exists.
    EXPECT_EQ(call_with_app("start_live_test", test_limit).error,
              "No completed run of this task version has input for this test. Run the preceding steps first.");
    EXPECT_EQ(number("SELECT COUNT(*) FROM worker_runs"), 0);
    EXPECT_EQ(text("SELECT status FROM workers"), "active") << "a refused test leaves the worker alone";

    ASSERT_TRUE(start().ok);
    ASSERT_EQ(settled_run(), "completed");
    ASSERT_TRUE(call_with_app("start_live_test", test_limit).ok);
    // The full run before it already sent two completed states, so the wait has to ask for two
    // more.
    ASSERT_EQ(settled_run(2), "completed");
    // Both runs hold a step run for s-limit; the filter on execution_mode picks the test's. Its
    // output is B and A again, cut from the three items that the full run's first step left
    // behind.
    EXPECT_EQ(text("SELECT json_extract(output_json,'$.summary.inputSource')||' '||json_extract(output_json,'$.items') "
                   "FROM worker_step_runs s JOIN worker_runs r ON r.id=s.worker_run_id WHERE "
                   "r.execution_mode='test_step' AND r.status='completed'"),
              R"(latest_completed_run [{"title":"B"},{"title":"A"}])");
}

// All cases share one store, which works only because a refused start adds no run that could
// affect the next case.
TEST_F(LiveLocalRun, RefusalsStartNothing) {
    add_worker({.id = "w-web"});
    add_step("s-press", "w-web", 0, "click", R"({"selector":"#buy"})", true, "Press");
    add_worker({.id = "w-busy"});
    add_step("s-busy", "w-busy", 0, "create_items", R"({"items":[{"a":1}]})");
    // A waiting run counts as live although no step of it is moving. It is also the single run
    // that the count at the end expects.
    add_run({.id = "r-busy", .worker_id = "w-busy", .status = "waiting"});
    add_worker({.id = "w-off"});
    add_step("s-off", "w-off", 0, "create_items", R"({"items":[{"a":1}]})", false);
    struct Case {
        const char* name;
        const char* command;
        std::string body;
        std::string error;
    } cases[] = {
        {"a waiting run", "start_live_worker", R"({"id":"w-busy"})", "This worker already has a live run."},
        {"an unknown worker", "start_live_worker", R"({"id":"nobody"})", "Task not found"},
        {"no enabled step", "start_live_worker", R"({"id":"w-off"})", "There are no enabled steps in this test range."},
        {"a website step before any page", "start_live_worker", R"({"id":"w-web"})",
         "\u201cPress\u201d needs web page from an earlier step. Add or restore that step first."},
        {"an unknown step", "start_live_test", R"({"workerId":"w1","stepId":"s-open","fromHere":true})",
         "Step not found"},
        {"an unreadable test setup", "start_live_test",
         R"({"workerId":"w1","stepId":"s-items","fromHere":false,"configOverrideJson":"[1]"})",
         "The test setup must contain named settings"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(call_with_app(c.command, c.body).error, c.error);
    }
    // The one run is r-busy, added above; a refused start that left a row would make it more.
    EXPECT_EQ(number("SELECT COUNT(*) FROM worker_runs"), 1);
}

// A start handed the plan its caller verified checks the plan again inside its transaction
// unless the steps, the active version and that version's stored text are all as the
// caller's check found them; what changed in between is refused with the sentence the
// check, or the start, gives for it, and nothing is started.
TEST_F(LiveLocalRun, AStartChecksAgainWhateverChangedSinceItsCallersCheck) {
    auto worker = MUST(workers::query_worker_summary(db, "w1"));
    const std::string version = MUST(workers::ensure_active_plan_version(db, *worker)).id;
    // Kept so that each case can put the stored text back before making its own change.
    const std::string plan_text = text("SELECT plan_json FROM responsibility_plan_versions WHERE id=?1", version);
    struct Case {
        const char* name;
        std::string change;  // a statement run between the caller's check and the start
        std::string error;   // empty: the run starts
    } const cases[] = {
        {"nothing", "SELECT 1", ""},
        {"the same text written again", "UPDATE responsibility_plan_versions SET plan_json=plan_json", ""},
        {"the text moved to another task",
         "UPDATE responsibility_plan_versions SET plan_json=replace(plan_json,'\"workerId\":\"w1\"',"
         "'\"workerId\":\"w2\"')",
         "The active plan belongs to a different task."},
        {"an unreadable text", "UPDATE responsibility_plan_versions SET plan_json='{'",
         "The active plan is unreadable: "},
        {"a step's settings", "UPDATE worker_steps SET config_json='{\"maximum\":1}' WHERE id='s-limit'",
         "Keep two has action settings that differ from its applied plan. Review and apply the task before "
         "running or sharing it."},
        {"a step's label only", "UPDATE worker_steps SET label='Keep a pair' WHERE id='s-limit'",
         "The workflow changed before this run started. Review its saved steps and try again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A case that started left a run and its session. Both go first, so that w1 has no live
        // run and the count of 0 below speaks for this case alone.
        sql("DELETE FROM local_execution_sessions");
        sql("DELETE FROM worker_runs");
        sql("UPDATE responsibility_plan_versions SET plan_json=?2 WHERE id=?1", version, plan_text);
        // Puts back the settings and label from SetUp, which the two step cases change.
        sql("UPDATE worker_steps SET config_json='{\"maximum\":2}',label='Keep two' WHERE id='s-limit'");
        // Steps and plan are read before the change and handed over unrefreshed afterwards, which
        // is the state of a caller whose check has gone out of date.
        auto steps = MUST(workers::load_worker_steps(db, "w1"));
        auto verified = MUST(workers::verify_active_plan_for_run(db, "w1", steps));
        // Makes sure the verified plan is the version restored above, or the changes would touch a
        // plan the start does not use.
        ASSERT_EQ(verified.plan_version_id, version);
        sql(c.change);
        LiveRunRequest request;
        request.worker_id = "w1";
        auto started = start_local_run(db, verified, steps, request);
        if (c.error.empty()) {
            ASSERT_TRUE(started) << started.error();
            EXPECT_EQ(text("SELECT plan_version_id FROM worker_runs WHERE id=?1", started->run_id), version);
            // Both of the worker's steps must carry a contract snapshot, also when the plan was
            // not checked a second time.
            EXPECT_EQ(number("SELECT COUNT(*) FROM worker_step_runs WHERE worker_run_id=?1 AND "
                             "contract_json_snapshot IS NOT NULL",
                             started->run_id),
                      2);
        } else {
            ASSERT_FALSE(started);
            // Only the start of the error is compared, because the sentence for an unreadable plan
            // goes on with details after its colon.
            EXPECT_EQ(started.error().substr(0, c.error.size()), c.error);
            EXPECT_EQ(number("SELECT COUNT(*) FROM worker_runs"), 0);
        }
    }
}

// "Add up" sums a detail the items do not have, so each of its attempts fails at run time.
constexpr const char* sum_of_prices = R"({"calculation":"sum","field":"price","onFailure":"%s"})";

// The buffer has ample room for "retry" or "skip"; snprintf would cut a much longer choice short
// and leave broken JSON.
std::string sum_settings(const char* choice) {
    char text[128];
    std::snprintf(text, sizeof text, sum_of_prices, choice);
    return text;
}

TEST_F(LiveLocalRun, AFailingStepIsRetriedThenFailsTheRunAndCanBeRetriedByTheUser) {
    // Rewrites the second step in place, so it keeps its id and position and still gets the first
    // step's items, which have titles but no price.
    sql("UPDATE worker_steps SET step_type='aggregate_items', label='Add up', config_json=?1 WHERE id='s-limit'",
        sum_settings("retry"));
    auto started = start();
    ASSERT_TRUE(started.ok) << started.error << started.text;
    ASSERT_EQ(settled_run(), "failed");
    const std::string failure = "Add up could not finish: No numeric values were found in “price”";
    // No maximum is saved, so the default of two attempts applies: the first failure leads to a
    // retry, the second fails the run and adds the sentence about pausing.
    EXPECT_EQ(step_runs(),
              "create_items completed 1 | aggregate_items failed 2 " + failure + " The step paused after 2 attempts.");
    EXPECT_EQ(rows("SELECT attempt_number||' '||a.status AS line FROM worker_step_attempts a JOIN worker_step_runs s ON "
                   "s.id=a.worker_step_run_id WHERE s.worker_step_id='s-limit' ORDER BY attempt_number"),
              "1 failed | 2 failed");
    EXPECT_EQ(text("SELECT failed_step_label FROM worker_runs"), "Add up");
    // A failed run takes the worker out of its schedule: the planned time of 5000 is cleared and
    // the status asks for attention.
    EXPECT_EQ(text("SELECT status||' '||COALESCE(next_run_at,'-') FROM workers"), "needs_attention -");
    EXPECT_EQ(text("SELECT control_state FROM local_execution_sessions"), "needs_attention");
    EXPECT_EQ(rows("SELECT event_type AS line FROM activity_events WHERE worker_run_id IS NOT NULL ORDER BY "
                   "created_at, rowid"),
              "worker_started | step_retry_started | worker_failed");

    // With the step's settings repaired in the run, the user's retry runs attempt 3 through.
    sql("UPDATE worker_step_runs SET repair_config_json='{\"calculation\":\"count\"}' "
        "WHERE worker_step_id='s-limit'");
    std::string run_id = text("SELECT id FROM worker_runs");
    auto retried = call_with_app("control_local_run", nlohmann::json{{"runId", run_id}, {"action", "retry"}}.dump());
    ASSERT_TRUE(retried.ok) << retried.error;
    // No earlier states need counting, since the two already sent were "failed". The wait relies
    // on the retry having moved the run out of "failed" by the time it answers, because the old
    // state would otherwise satisfy it at once.
    ASSERT_EQ(settled_run(), "completed");
    EXPECT_EQ(text("SELECT status||' '||attempt_count FROM worker_step_runs WHERE worker_step_id='s-limit'"),
              "completed 3");
    EXPECT_EQ(text("SELECT status FROM workers"), "active");
}

TEST_F(LiveLocalRun, ASkippedStepLetsTheRunFinish) {
    sql("UPDATE worker_steps SET step_type='aggregate_items', label='Add up', config_json=?1 WHERE id='s-limit'",
        sum_settings("skip"));
    ASSERT_TRUE(start().ok);
    ASSERT_EQ(settled_run(), "completed");
    // A skipped step keeps its one attempt and its error message, yet the run itself ends
    // completed.
    EXPECT_EQ(step_runs(), "create_items completed 1 | aggregate_items skipped 1 Add up could not finish: No numeric "
                           "values were found in “price”");
    EXPECT_EQ(number("SELECT COUNT(*) FROM activity_events WHERE event_type='step_skipped_after_failure'"), 1);
}

TEST_F(LiveLocalRun, TheSaveStepStoresEachFindingOnce) {
    add_step("s-save", "w1", 2, "save_result", "{}", true, "Save findings");
    ASSERT_TRUE(start().ok);
    ASSERT_EQ(settled_run(), "completed");
    EXPECT_EQ(step_runs(), "create_items completed 1 | limit_items completed 1 | save_result completed 1");
    // C was dropped by the step before, so two of the three made items are stored.
    EXPECT_EQ(rows("SELECT title AS line FROM worker_results WHERE worker_id='w1' ORDER BY title"), "A | B");
    EXPECT_EQ(number("SELECT COUNT(DISTINCT worker_run_id) FROM worker_results"), 1);
    EXPECT_FALSE(text("SELECT output_json FROM worker_step_runs WHERE worker_step_id='s-save'").empty());

    // A second run finds the same items and saves nothing new; a step test only counts.
    ASSERT_TRUE(start().ok);
    ASSERT_EQ(settled_run(2), "completed");
    ASSERT_TRUE(call_with_app("start_live_test", R"({"workerId":"w1","stepId":"s-save","fromHere":false})").ok);
    // Two runs have completed by now with two states each, so four are already counted.
    ASSERT_EQ(settled_run(4), "completed");
    EXPECT_EQ(number("SELECT COUNT(*) FROM worker_results"), 2);
}

TEST_F(LiveLocalRun, AFailedSaveKeepsNoneOfItsResults) {
    // The first item has a post link and the second has none, so the save step fails only once it
    // reaches an item after a good one.
    sql("UPDATE worker_steps SET config_json=?1 WHERE id='s-items'",
        std::string(R"({"items":[{"title":"A","url":"https://www.reddit.com/r/tovik/comments/abc123/a_post/"},)"
                    R"({"title":"B"}]})"));
    sql("UPDATE worker_steps SET is_enabled=0 WHERE id='s-limit'");
    add_step("s-save", "w1", 2, "save_result", R"({"resultKind":"reddit_post"})", true, "Save posts");
    auto started = start();
    ASSERT_TRUE(started.ok) << started.error;
    ASSERT_EQ(settled_run(), "failed");
    const std::string failure =
        "A Reddit finding needs its own verified post permalink. Review the collection step and retry.";
    EXPECT_EQ(text("SELECT status||' '||error_message FROM worker_step_runs WHERE worker_step_id='s-save'"),
              "failed " + failure);
    EXPECT_EQ(number("SELECT COUNT(*) FROM worker_results"), 0) << "the first post's row is rolled back";
}

// The rule is "title equals" the case's value. No item is titled Z, so the save step is skipped
// with 0 attempts, meaning it was not tried at all. One item is titled A, and then all three are
// saved: the condition opens or closes the way and does not filter the items.
TEST_F(LiveLocalRun, AConditionDecidesWhetherTheLaterStepsRun) {
    struct Case {
        const char* worker;
        const char* rule_value;
        std::string steps;
        std::int64_t results;
    } cases[] = {
        {"w-none", "Z", "create_items completed 1 | condition completed 1 | save_result skipped 0", 0},
        {"w-some", "A", "create_items completed 1 | condition completed 1 | save_result completed 1", 3},
    };
    // Each pass adds a completed run with its two states, so the second wait starts from 2.
    size_t finished_runs = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.worker);
        std::string id = c.worker;
        // The nested braces build an array holding one object with the three keys; a brace level
        // fewer would change that shape.
        nlohmann::json settings = {{"rules", {{{"field", "title"}, {"operator", "equals"}, {"value", c.rule_value}}}}};
        add_worker({.id = id, .status = "active"});
        add_step(id + "-items", id, 0, "create_items", R"({"items":[{"title":"B"},{"title":"A"},{"title":"C"}]})");
        add_step(id + "-check", id, 1, "condition", settings.dump(), true, "Only one");
        add_step(id + "-save", id, 2, "save_result", "{}", true, "Save findings");
        auto started = start(id);
        ASSERT_TRUE(started.ok) << started.error;
        ASSERT_EQ(settled_run(finished_runs), "completed");
        finished_runs += 2;
        EXPECT_EQ(step_runs(), c.steps);
        EXPECT_EQ(number("SELECT COUNT(*) FROM worker_results WHERE worker_id=?1", id), c.results);
    }
}

// Each row gives a failed attempt, counted from 1, and the action expected for it. Retrying stops
// when the attempt reaches the maximum: with 9 saved the maximum becomes 5, so attempt 4 is still
// retried. The step type and the run's mode can overrule the saved choice, as for a click set to
// retry or a test set to skip.
TEST(StepFailureChoice, FollowsTheSavedChoice) {
    struct Case {
        const char* name;
        const char* step_type;
        const char* mode;
        nlohmann::json settings;
        std::int64_t attempt;
        std::string outcome;
        std::int64_t maximum;
    } cases[] = {
        {"the default pauses", "limit_items", "live", nlohmann::json::object(), 1, "fail: Broke", 2},
        {"retry below the maximum", "limit_items", "live", {{"onFailure", "retry"}}, 1, "retry", 2},
        {"retry at the maximum", "limit_items", "live", {{"onFailure", "retry"}}, 2,
         "fail: Broke The step paused after 2 attempts.", 2},
        {"a maximum of 0 counts as 1", "limit_items", "live", {{"onFailure", "retry"}, {"retryMaximumAttempts", 0}},
         1, "fail: Broke The step paused after 1 attempts.", 1},
        {"a maximum above 5 counts as 5", "limit_items", "live", {{"onFailure", "retry"}, {"retryMaximumAttempts", 9}},
         4, "retry", 5},
        {"a fractional maximum counts as 2", "limit_items", "live",
         {{"onFailure", "retry"}, {"retryMaximumAttempts", 2.5}}, 1, "retry", 2},
        {"a click is never repeated", "click", "live", {{"onFailure", "retry"}}, 1,
         "fail: Broke Tovik did not automatically repeat this website action because its outcome may be uncertain.",
         2},
        {"skip", "limit_items", "campaign", {{"onFailure", "skip"}}, 1, "skip", 2},
        {"a test never skips", "limit_items", "test_step", {{"onFailure", "skip"}}, 1, "fail: Broke", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StepFailureChoice choice = choose_step_failure_action(c.step_type, c.mode, c.settings, c.attempt, "Broke");
        // The action is one of three types; if it is neither Retry nor Skip it has to be Fail, and
        // std::get would throw on anything else.
        std::string outcome = std::holds_alternative<failure_choice::Retry>(choice.action)  ? "retry"
                              : std::holds_alternative<failure_choice::Skip>(choice.action) ? "skip"
                                  : "fail: " + std::get<failure_choice::Fail>(choice.action).message;
        EXPECT_EQ(outcome, c.outcome);
        // The maximum is checked in every case, also where the action is not a retry, since it is
        // reported either way.
        EXPECT_EQ(choice.maximum_attempts, c.maximum);
    }
}

}  // namespace
}  // namespace tovik::runs
