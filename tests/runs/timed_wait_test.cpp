// A run parked at its wait step: begun by the executor of a local run, shown as a preview
// in a step test, put back in the queue when the user paused first, and found due or
// failed when the scheduler comes back to it.

#include "runs/local/timed_wait.h"
#include "runs/scheduler/wait_resumption.h"

#include <chrono>
#include <thread>

#include "run_test_support.h"
#include "store/time_and_ids/clock.h"

namespace tovik::runs {
namespace {

// Follows a run into its wait step and out again. Two cases start a real background drive through
// the app command and use wait_for_drive() before they read the store; the last arranges its rows
// by hand and calls begin_timed_wait directly. A full run parks with a resume time, which the
// scheduler's functions then compare with the time they are given. That lets the cases pass
// resume_at itself, or one millisecond less, instead of sleeping for the five minutes.
class TimedWait : public testing::RunStore {
protected:
    // The wait sits between two other steps, so a parked run shows all three stages at once:
    // completed before it, waiting, and queued after it.
    void SetUp() override {
        add_worker({.id = "w1", .name = "Waiter", .status = "active"});
        add_step("s-items", "w1", 0, "create_items", R"({"items":[{"title":"A"}]})", true, "Make items");
        add_step("s-wait", "w1", 1, "wait_until", R"({"waitMode":"duration","durationMinutes":5})", true, "Wait");
        add_step("s-limit", "w1", 2, "limit_items", R"({"maximum":1})", true, "Keep one");
    }

    // Waits until the background drive published the run `status` twice: where the drive
    // left the run and as its last act.
    void wait_for_drive(const std::string& status) {
        // Up to 500 rounds of 10 ms, so about five seconds of sleep before giving up. The events
        // are counted anew in each round, since the list holds all those sent so far.
        for (int i = 0; i < 500; ++i) {
            size_t sent = 0;
            for (const auto& state : events("focused-run-state"))
                sent += state["status"] == status ? 1 : 0;
            if (sent >= 2)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Records the failure without ending the test, so the checks that follow still run and
        // show where the run stood.
        ADD_FAILURE() << "the drive did not end with the run " << status;
    }
};

TEST_F(TimedWait, AFullRunWaitsUntilItsTimeAndTheSchedulerFindsItDue) {
    // Read before the start, so the resume time cannot be earlier than this plus the step's five
    // minutes, 300,000 ms.
    int64_t before = store::now_ms();
    ASSERT_TRUE(call_with_app("start_live_worker", R"({"id":"w1"})").ok);
    wait_for_drive("waiting");
    std::string run_id = text("SELECT id FROM worker_runs");
    int64_t resume_at = number("SELECT resume_at FROM worker_runs");
    EXPECT_GE(resume_at, before + 5 * 60'000);
    // Subtracting the run's resume time makes the expected text independent of the clock: 0 means
    // the step and the run agree on the time, and a step without one gives NULL, shown as a dash.
    EXPECT_EQ(rows("SELECT status||' '||COALESCE(resume_at - " + std::to_string(resume_at) +
                   ",'-') AS line FROM worker_step_runs ORDER BY position"),
              "completed - | waiting 0 | queued -");
    EXPECT_EQ(text("SELECT json_extract(output_json,'$.message') FROM worker_step_runs WHERE worker_step_id='s-wait'"),
              "This run will continue automatically at the chosen time.");
    EXPECT_EQ(text("SELECT a.status FROM worker_step_attempts a JOIN worker_step_runs s ON s.id=a.worker_step_run_id "
                   "WHERE s.worker_step_id='s-wait'"),
              "running")
        << "the attempt stays open while its run waits";
    EXPECT_EQ(text("SELECT control_state FROM local_execution_sessions"), "waiting_until");
    EXPECT_EQ(text("SELECT message FROM activity_events WHERE event_type='run_waiting'"),
              "Paused at “Wait” and will continue automatically.");

    // The limit is inclusive: the wait is not due one millisecond early and is due at exactly
    // resume_at.
    EXPECT_FALSE(MUST(find_due_wait_of_run(db, run_id, resume_at - 1)));
    auto due = MUST(find_due_wait_of_run(db, run_id, resume_at));
    ASSERT_TRUE(due);
    EXPECT_EQ(due->runtime_id, "local-run:" + run_id);
    EXPECT_EQ(due->worker_id, "w1");
    EXPECT_TRUE(MUST(run_has_unfinished_steps(db, run_id)));

    // Failing a run obeys the same limit. A call that comes too early returns false and must leave
    // the run waiting, or the next call would find nothing to fail.
    EXPECT_FALSE(MUST(fail_waiting_run_on_resume(db, run_id, resume_at - 1, "Too early"))) << "not due yet";
    const std::string message = "This waiting run no longer has one matching execution session. Review the task "
                                "before starting a new run.";
    EXPECT_TRUE(MUST(fail_waiting_run_on_resume(db, run_id, resume_at, message)));
    // The resume time is cleared along with the failure, so the scheduler does not pick the run up
    // again.
    EXPECT_EQ(text("SELECT status||' '||COALESCE(resume_at,'-')||' '||failed_step_label FROM worker_runs"),
              "failed - Wait");
    EXPECT_EQ(text("SELECT a.status||' '||a.error_message FROM worker_step_attempts a JOIN worker_step_runs s ON "
                   "s.id=a.worker_step_run_id WHERE s.worker_step_id='s-wait'"),
              "failed " + message);
    EXPECT_EQ(text("SELECT control_state FROM local_execution_sessions"), "needs_attention");
    EXPECT_EQ(text("SELECT status||' '||COALESCE(next_run_at,'-') FROM workers"), "needs_attention -");
    // Compared as exact text. The step run's id is generated by the start, so it is looked up
    // here.
    EXPECT_EQ(text("SELECT metadata_json FROM activity_events WHERE event_type='waiting_resume_failed'"),
              R"({"attemptCount":0,"failurePhase":"waiting_resume","stepRunId":")" +
                  text("SELECT id FROM worker_step_runs WHERE worker_step_id='s-wait'") + R"("})");
    // The run is no longer waiting, so a repeated call returns false and does not report the
    // failure twice.
    EXPECT_FALSE(MUST(fail_waiting_run_on_resume(db, run_id, resume_at, message)));
}

// The test runs the single chosen step, so one step run exists. The wait is checked but not begun,
// and the run ends completed without a pause.
TEST_F(TimedWait, AStepTestOfTheWaitStoresAPreviewAndGoesOn) {
    ASSERT_TRUE(call_with_app("start_live_test", R"({"workerId":"w1","stepId":"s-wait","fromHere":false})").ok);
    wait_for_drive("completed");
    EXPECT_EQ(rows("SELECT step_type_snapshot||' '||status AS line FROM worker_step_runs ORDER BY position"),
              "wait_until completed");
    // SQLite's json_extract gives a JSON true as 1, hence the leading 1.
    EXPECT_EQ(text("SELECT json_extract(output_json,'$.previewOnly')||' '||json_extract(output_json,'$.message') "
                   "FROM worker_step_runs WHERE worker_step_id='s-wait'"),
              "1 The wait is valid. A full run would pause here and continue automatically.");
}

// The user's pause arrived while the wait step was already running but before the wait began.
// Parking the run then would replace the pause with a timer, so the step goes back to the queue
// and its attempt is closed as skipped.
TEST_F(TimedWait, AWaitOfARunPausedFirstGoesBackToTheQueue) {
    add_run({.id = "r1", .worker_id = "w1", .status = "paused"});
    add_local_session("r1", "w1", "pause");
    add_step_run("sr-wait", "r1", "s-wait", 1, "running");
    sql("UPDATE worker_step_runs SET attempt_count=1, step_type_snapshot='wait_until', "
        "config_json_snapshot='{\"durationMinutes\":5}' WHERE id='sr-wait'");
    sql("INSERT INTO worker_step_attempts (id, worker_step_run_id, worker_run_id, attempt_number, status, started_at, "
        "created_at) VALUES ('a1', 'sr-wait', 'r1', 1, 'running', 1, 1)");
    StepAttemptIdentity attempt{"local-run:r1", "r1", "sr-wait", 1};
    // The open attempt is number 1, so an answer naming attempt 2 is stale and gets an error
    // before it can touch the step.
    EXPECT_EQ(begin_timed_wait(db, {"local-run:r1", "r1", "sr-wait", 2}, 9000, "Wait").error(),
              "Stale live-step response ignored");
    EXPECT_EQ(MUST(begin_timed_wait(db, attempt, 9000, "Wait")), WaitStart::put_back);
    EXPECT_EQ(text("SELECT status||' '||error_message FROM worker_step_runs"),
              "queued Paused before the timed wait started");
    EXPECT_EQ(text("SELECT status||' '||error_message FROM worker_step_attempts"),
              "skipped Paused before the timed wait started");
    // Run and session keep the pause, so the step stays queued until the user continues.
    EXPECT_EQ(text("SELECT r.status||' '||s.control_state FROM worker_runs r JOIN local_execution_sessions s ON "
                   "s.run_id=r.id"),
              "paused pause");
}

}  // namespace
}  // namespace tovik::runs
