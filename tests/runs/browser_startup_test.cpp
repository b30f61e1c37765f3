// Failing a browser run whose browser never became ready: once, before its first step, and
// never a run that has begun, a browser-free run, or a run failed this way before.

#include "runs/browser/browser_startup.h"

#include "run_test_support.h"

namespace tovik::runs {
namespace {

// SetUp stores the worker, profile and two steps but no run, because each test chooses the run's
// mode or kind for itself.
class BrowserStartup : public testing::RunStore {
protected:
    void SetUp() override {
        add_worker({.id = "w1", .status = "running"});
        add_profile("p1");
        add_step("st-open", "w1", 0, "open_page", R"({"url":"https://shop.example/"})", true, "Open the shop");
        add_step("st-press", "w1", 1, "click", R"({"selector":"#buy"})", true, "Press");
    }

    // Builds the one state in which these tests expect the failure to go through: run running,
    // runtime waiting for its page, both step runs queued with no attempt. The ids are fixed, so a
    // second call needs the earlier rows deleted first.
    void add_browser_run(const std::string& mode) {
        add_run({.id = "r1", .worker_id = "w1", .status = "running", .execution_mode = mode});
        sql("UPDATE worker_runs SET runtime_kind='browser' WHERE id='r1'");
        add_runtime("p1", "w1", "r1", "waiting_for_page");
        add_step_run("sr-open", "r1", "st-open", 0, "queued", "Open the shop");
        add_step_run("sr-press", "r1", "st-press", 1, "queued", "Press");
    }

    // True only when the call succeeded and reports that it failed the run. An error also returns
    // false, but it marks the test failed first, so EXPECT_FALSE(fail_now()) cannot pass on a
    // database error.
    bool fail_now(const std::string& runtime = "p1") {
        auto failed = fail_run_at_browser_startup(db, runtime, "r1", "The browser did not open.");
        EXPECT_TRUE(failed) << failed.error();
        return failed && *failed;
    }
};

TEST_F(BrowserStartup, AFullRunFailsAtItsFirstStepOnce) {
    add_browser_run("live");
    EXPECT_TRUE(fail_now());
    // A null error_message makes the whole ' '||error_message null, which COALESCE turns into
    // nothing; hence the untouched second step reads just "queued".
    EXPECT_EQ(rows("SELECT id||' '||status||COALESCE(' '||error_message,'') AS line FROM worker_step_runs ORDER BY "
                   "position"),
              "sr-open failed The browser did not open. | sr-press queued");
    EXPECT_EQ(text("SELECT status||' '||error_summary||' '||failed_step_label FROM worker_runs"),
              "failed The browser did not open. Open the shop");
    EXPECT_EQ(text("SELECT status||' '||COALESCE(next_run_at,'none') FROM workers"), "needs_attention none");
    EXPECT_EQ(text("SELECT control_state FROM browser_runtime_state"), "needs_attention");
    EXPECT_EQ(text("SELECT event_type||' '||metadata_json FROM activity_events"),
              R"(worker_failed {"attemptCount":0,"executionMode":"live","failurePhase":"browser_startup","stepRunId":"sr-open"})");

    // Even put back to running, a run failed this way is not failed twice.
    sql("UPDATE worker_runs SET status='running'");
    // Only statuses are put back. The error texts and the activity event of the first failure
    // stay, so the refusal below cannot come from the statuses alone.
    sql("UPDATE worker_step_runs SET status='queued'");
    sql("UPDATE browser_runtime_state SET control_state='running'");
    EXPECT_FALSE(fail_now());
}

TEST_F(BrowserStartup, ATestRunLeavesTheWorkerAlone) {
    add_browser_run("test_step");
    EXPECT_TRUE(fail_now());
    EXPECT_EQ(text("SELECT status FROM workers"), "running");
    EXPECT_EQ(text("SELECT event_type FROM activity_events"), "step_test_failed");
}

TEST_F(BrowserStartup, ARunThatBeganOrNeedsNoBrowserIsLeftAlone) {
    struct Case {
        const char* name;
        const char* change;
    } cases[] = {
        {"a step has started", "UPDATE worker_step_runs SET status='running',attempt_count=1 WHERE id='sr-open'"},
        {"the first steps are done", "UPDATE worker_step_runs SET status='completed',attempt_count=1 WHERE id='sr-open'"},
        {"an attempt exists",
         "INSERT INTO worker_step_attempts(id,worker_step_run_id,worker_run_id,attempt_number,status,started_at,"
         "created_at) VALUES('a1','sr-press','r1',1,'failed',1,1)"},
        {"the run is paused", "UPDATE worker_runs SET status='paused'"},
        {"the browser waits for the user", "UPDATE browser_runtime_state SET control_state='paused'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows that name the run go before the run itself, so the order also suits enforced
        // foreign keys.
        sql("DELETE FROM worker_step_attempts");
        sql("DELETE FROM worker_step_runs");
        sql("DELETE FROM browser_runtime_state");
        sql("DELETE FROM worker_runs");
        add_browser_run("live");
        // Applied last, so each case differs by one statement from the state that
        // AFullRunFailsAtItsFirstStepOnce shows being failed.
        sql(c.change);
        EXPECT_FALSE(fail_now());
        // Events are not cleared between cases, so one written by an earlier case would show here
        // too.
        EXPECT_EQ(number("SELECT COUNT(*) FROM activity_events"), 0);
    }

    // Attempts need no delete here: the last case cleared them and adds none.
    sql("DELETE FROM worker_step_runs");
    sql("DELETE FROM browser_runtime_state");
    sql("DELETE FROM worker_runs");
    // No runtime_kind update and no browser runtime row this time; a local session stands in,
    // addressed below by "local-run:r1" instead of a profile id.
    add_run({.id = "r1", .worker_id = "w1", .status = "running"});
    add_step_run("sr-open", "r1", "st-open", 0, "queued");
    add_local_session("r1", "w1");
    EXPECT_FALSE(fail_now("local-run:r1"));
    EXPECT_EQ(text("SELECT status FROM worker_runs"), "running");
}

}  // namespace
}  // namespace tovik::runs
