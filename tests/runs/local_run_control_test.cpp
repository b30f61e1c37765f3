// Steering runs: the local run-control command through the dispatcher, and the shared run
// control on browser runs and task-call children.

#include "runs/control/run_control.h"

#include "run_test_support.h"
#include "store/sqlite/transaction.h"
#include "task_calls/task_call_test_support.h"

namespace tovik::runs {
namespace {

// Worker w1 runs r1 without a browser: "Open" completed, "Read" running in its first
// attempt, "Save" queued. Worker w2 has the older run r-old and the newer r-new, both local.
class LocalRunControl : public testing::RunStore {
protected:
    // RefusalsWriteNothing calls this again for each of its cases, after deleting the workers, so
    // everything a case depends on has to be created here.
    void SetUp() override {
        add_worker({.id = "w1", .name = "Lister", .status = "running", .next_run_at = 5000});
        add_run({.id = "r1", .worker_id = "w1", .status = "running", .started_at = 2000});
        // These columns keep the schedule the worker had before the run: status active, next run
        // at 5000. The stop test expects w1 to end with exactly that pair.
        sql("UPDATE worker_runs SET schedule_resume_status='active',schedule_resume_at=5000,"
            "schedule_resume_preserved=1 WHERE id='r1'");
        add_local_session("r1", "w1");
        // Both item steps carry their items in their own configuration, so the retry test can
        // really run "Read" again without a page or a browser.
        const std::string items = R"({"items":[{"title":"One"}]})";
        add_step("st-open", "w1", 0, "create_items", items);
        add_step("st-read", "w1", 1, "create_items", items);
        add_step("st-save", "w1", 2, "save_result", R"({"title":"Found","content":"One item"})");
        add_step_run("sr-open", "r1", "st-open", 0, "completed", "Open");
        add_step_run("sr-read", "r1", "st-read", 1, "running", "Read");
        add_step_run("sr-save", "r1", "st-save", 2, "queued", "Save");
        // The count has to agree with the attempt row a1 below. The retry test relies on it
        // starting at 1 and finds 2 afterwards.
        sql("UPDATE worker_step_runs SET attempt_count=1 WHERE id='sr-read'");
        sql("INSERT INTO worker_step_attempts (id, worker_step_run_id, worker_run_id, attempt_number, status, "
            "started_at, created_at) VALUES ('a1', 'sr-read', 'r1', 1, 'running', 2100, 2100)");

        // w2 exists for the check that a worker's current local run is its newest. r-old is
        // paused, a state that could otherwise be continued, so its refusal comes from r-new
        // having started later (1500 against 1000).
        add_worker({.id = "w2", .status = "active"});
        add_run({.id = "r-old", .worker_id = "w2", .status = "paused", .started_at = 1000});
        add_run({.id = "r-new", .worker_id = "w2", .status = "running", .started_at = 1500});
        add_local_session("r-old", "w2", "pause");
        add_local_session("r-new", "w2");
    }

    // Goes through the dispatcher with a JSON body, as a page's call would, so refusals come back
    // as the answer's error text and accepted controls carry the worker in its value.
    workers::testing::Answer control(const std::string& run_id, const std::string& action) {
        nlohmann::json body{{"runId", run_id}, {"action", action}};
        return call_with_app("control_local_run", body.dump());
    }

    // Gives the run status, the session's control state and the worker status, in that order, so
    // "paused pause running" is a paused run whose worker still counts as running. The inner joins
    // mean a run without a local session has no row here.
    std::string run_state(const std::string& run_id = "r1") {
        return text("SELECT r.status||' '||s.control_state||' '||w.status FROM worker_runs r JOIN "
                    "local_execution_sessions s ON s.run_id=r.id JOIN workers w ON w.id=r.worker_id WHERE r.id=?1",
                    run_id);
    }

    // Every row a control may write, in one text.
    std::string everything() {
        // In SQLite, joining text with a NULL gives NULL, so each nullable column is replaced by
        // '-'. Otherwise one empty column would blank its whole line and hide a change in the
        // others.
        return rows("SELECT id||' '||status||' '||COALESCE(completed_at,'-')||' '||COALESCE(error_summary,'-') AS "
                    "line FROM worker_runs ORDER BY id") +
               " / " +
               rows("SELECT id||' '||status||' '||COALESCE(error_message,'-') AS line FROM worker_step_runs "
                    "ORDER BY id") +
               " / " + rows("SELECT id||' '||status AS line FROM worker_step_attempts ORDER BY id") + " / " +
               rows("SELECT run_id||' '||control_state AS line FROM local_execution_sessions ORDER BY run_id") +
               " / " + rows("SELECT id||' '||status||' '||COALESCE(next_run_at,'-') AS line FROM workers ORDER BY id");
    }
};

// Both controls write three rows together: the run, its local session and its worker. The
// published events are checked as well, because they are what tells the pages about the change.
TEST_F(LocalRunControl, PauseAndContinueAnswerTheWorkerAndPublishTheRunState) {
    auto paused = control("r1", "pause");
    ASSERT_TRUE(paused.ok) << paused.error;
    EXPECT_EQ(paused.value["worker"]["id"], "w1");
    EXPECT_EQ(run_state(), "paused pause running");

    // Moves the worker off running first, so the check after continuing shows that the control
    // itself sets it back. Without this the worker would read running either way, since a pause
    // leaves it so.
    sql("UPDATE workers SET status='active' WHERE id='w1'");
    auto continued = control("r1", "continue");
    ASSERT_TRUE(continued.ok) << continued.error;
    EXPECT_EQ(run_state(), "running running running");

    // Continuing publishes the state and drives the run in the background: its running
    // step keeps it where it is, and the drive publishes once more as it looks and ends.
    auto published = wait_for_events("focused-run-state", 4);
    // Stops the test here if the count differs, since the indexed reads below need the events to
    // exist. They arrive in order: the pause's event is first, the continue's second.
    ASSERT_EQ(published.size(), 4u);
    EXPECT_EQ(published[0]["status"], "paused");
    EXPECT_EQ(published[0]["runtimeKind"], "local");
    // A local run has no browser profile, so its events use "local-run:" followed by the run id in
    // that place. The same form names a local run to the shared control in the tests further down.
    EXPECT_EQ(published[0]["profileId"], "local-run:r1");
    // The event names the step that is under way, not the queued "Save" after it.
    EXPECT_EQ(published[0]["stepRunId"], "sr-read");
    EXPECT_EQ(published[0]["workerName"], "Lister");
    EXPECT_FALSE(published[0].contains("approvalDetail"));
    EXPECT_EQ(published[1]["status"], "running");
}

// Stopping has to settle every row the run holds open: step runs, the running attempt, the session
// and the worker's schedule. The step that had already completed keeps its result.
TEST_F(LocalRunControl, StopEndsTheRunSkipsItsOpenStepsAndGivesTheWorkerItsScheduleBack) {
    auto stopped = control("r1", "stop");
    ASSERT_TRUE(stopped.ok) << stopped.error;
    // SQLite writes a true comparison as 1, so "cancelled 1 -" means cancelled, with a completion
    // time and no resume time left behind.
    EXPECT_EQ(rows("SELECT status||' '||(completed_at IS NOT NULL)||' '||COALESCE(resume_at,'-') AS line FROM "
                   "worker_runs WHERE id='r1'"),
              "cancelled 1 -");
    // The same sentence goes on the queued step as on the running one, although "Save" had not
    // begun.
    const std::string in_flight = "Stopped by the user; any in-flight website action may already have occurred.";
    EXPECT_EQ(rows("SELECT id||' '||status||' '||COALESCE(error_message,'-') AS line FROM worker_step_runs WHERE "
                   "worker_run_id='r1' ORDER BY position"),
              "sr-open completed - | sr-read skipped " + in_flight + " | sr-save skipped " + in_flight);
    // The attempt trigger follows its step run, so the attempt keeps the step run's sentence.
    EXPECT_EQ(text("SELECT status||' '||error_message FROM worker_step_attempts WHERE id='a1'"),
              "skipped " + in_flight);
    // The session row stays after the stop and goes to idle; it is not deleted.
    EXPECT_EQ(text("SELECT control_state FROM local_execution_sessions WHERE run_id='r1'"), "idle");
    // Status and next run match the schedule saved in SetUp: the worker goes from running to
    // active and is due at 5000.
    EXPECT_EQ(text("SELECT status||' '||next_run_at FROM workers WHERE id='w1'"), "active 5000");

    // A cancelled run counts as ended, so a second stop is refused and does not pass as a repeat
    // without effect.
    auto again = control("r1", "stop");
    EXPECT_EQ(again.error, "This run has ended. Start a new run from the task.");
}

// The updates below build a consistent failed run by hand: run, step run, attempt, session and
// worker all have to agree that "Read" failed.
TEST_F(LocalRunControl, RetryQueuesTheFailedStepAndRunsItAgainInTheBackground) {
    sql("UPDATE worker_runs SET status='failed',completed_at=3000,error_summary='Read failed' WHERE id='r1'");
    sql("UPDATE worker_step_runs SET status='failed',error_message='No page' WHERE id='sr-read'");
    // With "Save" already completed, "Read" is the one step left to do, so the run can finish as
    // soon as the retried step does.
    sql("UPDATE worker_step_runs SET status='completed',output_json='{}' WHERE id='sr-save'");
    sql("UPDATE worker_step_attempts SET status='failed' WHERE id='a1'");
    sql("UPDATE local_execution_sessions SET control_state='needs_attention' WHERE run_id='r1'");
    sql("UPDATE workers SET status='needs_attention' WHERE id='w1'");
    auto retried = control("r1", "retry");
    ASSERT_TRUE(retried.ok) << retried.error;
    // Published at once, then by the finished run and as the drive's last act.
    wait_for_events("focused-run-state", 3);
    // The drive works in the background, so these reads have to follow the wait above. Read
    // earlier, the run could still be on its way to completed.
    EXPECT_EQ(run_state(), "completed idle active");
    // The retry keeps the same step run and adds an attempt: the count goes from 1 to 2.
    EXPECT_EQ(text("SELECT status||' '||attempt_count FROM worker_step_runs WHERE id='sr-read'"), "completed 2");
    // The old failure text has to go, or a completed run would still show "Read failed".
    EXPECT_EQ(text("SELECT COALESCE(error_summary,'-') FROM worker_runs WHERE id='r1'"), "-");
}

// A pause in a timed wait must not lose the deadline. Continuing therefore returns the run to
// waiting instead of running, provided the step run and the run still hold the same resume time.
TEST_F(LocalRunControl, ATimedWaitIsPausedAndContinuedInPlace) {
    sql("UPDATE worker_step_runs SET status='completed' WHERE id='sr-read'");
    // The snapshot on the step run makes this step a wait, although its worker step st-save is a
    // save_result.
    sql("UPDATE worker_step_runs SET status='waiting',step_type_snapshot='wait_until',resume_at=9000 "
        "WHERE id='sr-save'");
    // The run carries the same 9000 as its step run. Continuing depends on the two being equal.
    sql("UPDATE worker_runs SET status='waiting',resume_at=9000 WHERE id='r1'");
    sql("UPDATE local_execution_sessions SET control_state='waiting_until' WHERE run_id='r1'");
    ASSERT_TRUE(control("r1", "pause").ok);
    EXPECT_EQ(run_state(), "paused pause running");
    ASSERT_TRUE(control("r1", "continue").ok);
    EXPECT_EQ(run_state(), "waiting waiting_until running");
    // The saved deadline is taken up unchanged; the time spent paused is not added to it.
    EXPECT_EQ(number("SELECT resume_at FROM worker_runs WHERE id='r1'"), 9000);

    // A wait whose deadline no longer matches the run's cannot be taken up again.
    ASSERT_TRUE(control("r1", "pause").ok);
    // Only the step run moves to 9500 while the run keeps 9000, which is the mismatch that
    // continuing refuses.
    sql("UPDATE worker_step_runs SET resume_at=9500 WHERE id='sr-save'");
    EXPECT_EQ(control("r1", "continue").error,
              "This wait no longer has a matching saved deadline. Review the run before continuing.");
    EXPECT_TRUE(control("r1", "pause").ok) << "a paused run may be paused again";
    // The run says waiting again, but the session still holds the pause and the deadlines still
    // differ, 9000 against 9500. The first pause in this test met a waiting run where all of these
    // agreed, and was accepted.
    sql("UPDATE worker_runs SET status='waiting' WHERE id='r1'");
    EXPECT_EQ(control("r1", "pause").error,
              "This run cannot be paused now. Use its waiting, approval, or retry controls.");
}

// Each case sets up one reason for refusal, then compares the whole written state before and after
// the call. A control that wrote something before finding its reason to refuse would show up here.
TEST_F(LocalRunControl, RefusalsWriteNothing) {
    // arrange changes the fixture's rows before the control is called, and is null where SetUp's
    // state already gives the refusal.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* run_id;
        const char* action;
        std::string error;
    };
    const Case cases[] = {
        {"an older run of the worker", nullptr, "r-old", "continue",
         "This run is no longer the task's current local run. Reopen the task before continuing."},
        {"a run without a local session", [this] { sql("DELETE FROM local_execution_sessions "
                                                                         "WHERE run_id='r1'"); },
         "r1", "pause", "This run is no longer the task's current local run. Reopen the task before continuing."},
        {"taking over a local run", nullptr, "r1", "takeover", "Choose a supported local run control."},
        {"an unknown action", nullptr, "r1", "approve_step", "Choose a supported local run control."},
        {"a completed run", [this] { sql("UPDATE worker_runs SET status='completed' WHERE "
                                                           "id='r1'"); },
         "r1", "stop", "This run has ended. Start a new run from the task."},
        {"continuing past a pending approval",
         [this] { sql("UPDATE worker_step_runs SET status='approval_required' WHERE id='sr-save'"); },
         "r1", "continue", "Approve or stop the waiting website action before continuing."},
        {"continuing a failed run",
         [this] { sql("UPDATE worker_runs SET status='failed' WHERE id='r1'"); }, "r1", "continue",
         "This run cannot continue now. Retry a failed step, approve a pending action, or wait until its scheduled "
         "time."},
        {"retrying a run that did not fail", nullptr, "r1", "retry",
         "This failed run is no longer current. Reopen it before retrying."},
        {"a paused run held by an open question",
         [this] {
             // The question is the step that holds the run. Continuing cannot answer it, so the
             // user is sent to the question instead of the run being driven into the same wait
             // again.
             sql("UPDATE worker_runs SET status='paused' WHERE id='r1'");
             sql("UPDATE worker_step_runs SET status='waiting',step_type_snapshot='ask_question' "
                   "WHERE id='sr-read'");
         },
         "r1", "continue", "Open the task question to answer it, or stop this run."},
        {"retrying a failed run inside an open task call",
         [this] {
             // The failed run still has a step waiting for a child run. Retrying from the parent
             // is refused in favour of the child's own controls, so that work the child has
             // completed is kept.
             sql("UPDATE worker_runs SET status='failed' WHERE id='r1'");
             add_step_run("sr-call", "r1", "st-save", 3, "waiting_for_child");
             // A start time of 1 places the child before both of w2's other runs, so r-new remains
             // that worker's newest.
             add_run({.id = "child", .worker_id = "w2", .status = "running", .started_at = 1});
             // The call row ties the parent run and its waiting step run sr-call to the child run.
             // The parent is local, so its profile id takes the "local-run:" form.
             task_calls::testing::add_task_call(db, {.id = "call", .parent_run_id = "r1",
                                                       .parent_step_run_id = "sr-call", .child_run_id = "child",
                                                       .parent_profile_id = "local-run:r1"});
         },
         "r1", "retry",
         "Review the child task's recorded progress and retry from its own controls. Completed child actions will "
         "be kept."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp inserts the same ids again, so the previous case's rows must be gone first.
        // Deleting the workers is relied on to take their runs, steps and sessions along.
        sql("DELETE FROM workers");
        SetUp();
        // An empty std::function is false here, and calling one would throw.
        if (c.arrange)
            c.arrange();
        // Taken after arrange, so that the case's own changes are not mistaken for writes of the
        // control.
        std::string before = everything();
        auto answer = control(c.run_id, c.action);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.error, c.error);
        EXPECT_EQ(everything(), before);
    }
    // Checked once after the loop, so it covers all the cases together: a refused control
    // publishes no run state either.
    EXPECT_TRUE(events("focused-run-state").empty());
}

// The same control on a run shown in a browser profile, called as the browser's own
// command does.
class BrowserProfileRunControl : public testing::RunStore {
protected:
    // Two profiles exist but only p1 shows r1. p2 stays free, to be the wrong profile in one test
    // and the child's profile in another.
    void SetUp() override {
        add_worker({.id = "w1", .status = "running"});
        add_profile("p1");
        add_profile("p2");
        add_run({.id = "r1", .worker_id = "w1", .status = "running"});
        add_runtime("p1", "w1", "r1");
    }

    // Folds the result into one string for comparison: the error text if refused, "advance" if the
    // caller should drive the run on now, and "held" for an accepted control that leaves it where
    // it is.
    std::string apply(const std::string& profile, const std::string& action, const std::string& run_id = "r1") {
        auto applied = apply_run_control_in_transaction(db, profile, run_id, action);
        if (!applied)
            return applied.error();
        return *applied == RunAdvance::now ? "advance" : "held";
    }

    // Like run_state above, but the middle word comes from the browser runtime row bound to r1,
    // and the run is fixed.
    std::string state() {
        return text("SELECT r.status||' '||b.control_state||' '||w.status FROM worker_runs r JOIN "
                    "browser_runtime_state b ON b.run_id=r.id JOIN workers w ON w.id=r.worker_id WHERE r.id='r1'");
    }
};

// Control belongs to the profile that shows the run. p2 shows none, so its pause is refused and
// the state stays as it was, while p1 may take the run over and give it back.
TEST_F(BrowserProfileRunControl, TakeoverHoldsTheRunAndContinueGivesItBack) {
    EXPECT_EQ(apply("p2", "pause"), "The browser is now showing another run. Review it before continuing.");
    EXPECT_EQ(state(), "running running running");
    EXPECT_EQ(apply("p1", "takeover"), "held");
    EXPECT_EQ(state(), "paused takeover running");
    // An unknown action is refused during the takeover, and the continue that follows still finds
    // a run it can give back.
    EXPECT_EQ(apply("p1", "rewind"), "Unknown run control");
    EXPECT_EQ(apply("p1", "continue"), "advance");
    EXPECT_EQ(state(), "running running running");
}

// A failed run can still be stopped, unlike a completed or cancelled one, which has ended.
TEST_F(BrowserProfileRunControl, StopCancelsAFailedRunAndATestRunLeavesItsWorkerAlone) {
    sql("UPDATE worker_runs SET status='failed' WHERE id='r1'");
    EXPECT_EQ(apply("p1", "stop"), "held");
    EXPECT_EQ(text("SELECT r.status||' '||b.control_state FROM worker_runs r JOIN browser_runtime_state b ON "
                   "b.run_id=r.id"),
              "cancelled idle");

    add_run({.id = "t1", .worker_id = "w1", .status = "paused", .execution_mode = "test_step"});
    // Binds p1 to the test run, since a control is accepted only for the run its profile shows.
    sql("UPDATE browser_runtime_state SET run_id='t1', control_state='pause'");
    sql("UPDATE workers SET status='active' WHERE id='w1'");
    EXPECT_EQ(apply("p1", "continue", "t1"), "advance");
    EXPECT_EQ(text("SELECT status FROM worker_runs WHERE id='t1'"), "running");
    // Continuing an ordinary run sets an active worker to running, as the first local test shows.
    // A test_step run leaves the worker's status as it is.
    EXPECT_EQ(text("SELECT status FROM workers WHERE id='w1'"), "active");
}

// The local command turns takeover away as an unsupported action. The shared control knows the
// action, so it has to refuse it for a run that has no browser.
TEST_F(BrowserProfileRunControl, ATakeoverOfALocalRunIsRefused) {
    add_worker({.id = "w2", .status = "running"});
    add_run({.id = "r2", .worker_id = "w2", .status = "running"});
    add_local_session("r2", "w2");
    EXPECT_EQ(apply("local-run:r2", "takeover", "r2"),
              "This run has no browser to take over. Pause or stop it from the task.");
    // Once the run has ended, that reason is given first, before the one about the missing
    // browser.
    sql("UPDATE worker_runs SET status='completed' WHERE id='r2'");
    EXPECT_EQ(apply("local-run:r2", "takeover", "r2"), "This run has ended. Start a new run from the task.");
}

// A task-call child moves only while its parent waits for it; a paused parent still lets
// the child be paused or stopped, but not continued.
TEST_F(BrowserProfileRunControl, ATaskCallChildFollowsItsParentsState) {
    add_worker({.id = "called-task", .status = "active"});
    // The execution mode call_task marks this run as one that depends on a parent's call. It is
    // shown in p2, while its parent r1 is shown in p1.
    add_run({.id = "child", .worker_id = "called-task", .status = "running", .execution_mode = "call_task",
             .trigger_type = "task_call"});
    add_runtime("p2", "called-task", "child");
    add_step("st-call", "w1", 0, "call_task");
    add_step_run("sr-call", "r1", "st-call", 0, "waiting_for_child");
    // The calling step is in its second attempt, and call-a2 below is that attempt, still running.
    // The child's standing depends on it, as the failed attempt near the end of this test shows.
    sql("UPDATE worker_step_runs SET attempt_count=2 WHERE id='sr-call'");
    sql("INSERT INTO worker_step_attempts (id, worker_step_run_id, worker_run_id, attempt_number, status, "
        "started_at, created_at) VALUES ('call-a2', 'sr-call', 'r1', 2, 'running', 1, 1)");
    // The parent's browser state has to say waiting_for_child too, in agreement with its step run
    // sr-call.
    sql("UPDATE browser_runtime_state SET control_state='waiting_for_child' WHERE profile_id='p1'");
    task_calls::testing::add_task_call(db, {.id = "call", .parent_run_id = "r1", .parent_step_run_id = "sr-call",
                                            .child_run_id = "child", .parent_profile_id = "p1",
                                            .child_profile_id = "p2"});
    // The answer is optional: it holds a role when the run is current in that profile, and is
    // empty when it is not. The last argument says whether a paused parent is accepted.
    auto role = [&](PausedParent paused) { return MUST(read_run_call_role(db, "p2", "child", paused)); };
    EXPECT_TRUE(role(PausedParent::refused));
    EXPECT_FALSE(MUST(read_run_call_role(db, "p1", "child", PausedParent::allowed))) << "the child's own binding";

    // Pausing the parent changes both its run and its browser state, so both are set here. The
    // calling step run still waits for the child.
    sql("UPDATE worker_runs SET status='paused' WHERE id='r1'");
    sql("UPDATE browser_runtime_state SET control_state='pause' WHERE profile_id='p1'");
    EXPECT_FALSE(role(PausedParent::refused));
    EXPECT_TRUE(role(PausedParent::allowed));
    // With parent and child both paused, continuing the child is refused because its parent is not
    // waiting actively. Pausing it again is accepted, as that moves nothing forward.
    sql("UPDATE worker_runs SET status='paused' WHERE id='child'");
    EXPECT_EQ(apply("p2", "continue", "child"),
              "This child run's parent invocation is no longer current. Review the parent task.");
    EXPECT_EQ(apply("p2", "pause", "child"), "held");

    sql("UPDATE worker_step_attempts SET status='failed'");
    EXPECT_FALSE(role(PausedParent::allowed)) << "the parent's calling attempt ended";
    // A call run that no invocation names is never current.
    add_run({.id = "stray", .worker_id = "called-task", .status = "running", .execution_mode = "call_task"});
    EXPECT_FALSE(MUST(read_run_call_role(db, "p2", "stray", PausedParent::allowed)));
    // r1 is no call run and has no parent, so refusing paused parents does not affect it, even
    // though it is itself paused at this point.
    EXPECT_TRUE(MUST(read_run_call_role(db, "p1", "r1", PausedParent::refused)));
}

}  // namespace
}  // namespace tovik::runs
