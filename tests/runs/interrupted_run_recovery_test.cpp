// The start-up repairs: interrupted runs failed for review, and waits given a deadline.

#include "runs/recovery/interrupted_run_recovery.h"

#include <filesystem>
#include <iterator>
#include <optional>
#include <string>

#include "platform/ended_process_mark.h"
#include "runs/advance/run_end_notes.h"
#include "support/out_of_memory.h"
#include "run_test_support.h"
#include "store/carriers/run_carriers.h"

namespace tovik::runs {
namespace {

class InterruptedRunRecovery : public testing::RunStore {
protected:
    void SetUp() override {
        for (const char* worker : {"w1", "w2", "w3", "w4", "w5", "w6"})
            add_worker({.id = worker, .status = "running", .next_run_at = 7000});
        add_step("st-click", "w1", 0, "click", "{}", true, "Press");
        add_step("st-read", "w2", 0, "extract_text", "{}", true, "Read");
    }

    void attempt(const std::string& step_run_id, const std::string& run_id, int number, const std::string& status) {
        sql("INSERT INTO worker_step_attempts (id, worker_step_run_id, worker_run_id, attempt_number, status, "
            "started_at, created_at) VALUES (?1, ?2, ?3, ?4, ?5, 1, 1)",
            step_run_id + "-a" + std::to_string(number), step_run_id, run_id, number, status);
        sql("UPDATE worker_step_runs SET attempt_count=?2 WHERE id=?1", step_run_id, number);
    }
};

TEST_F(InterruptedRunRecovery, EachInterruptedRunFailsWithTheMessageForWhatWasRunning) {
    // A browser run in a click, a local run at a queued read, a test run, a paused run
    // whose step was running, a paused run waiting on nothing and a finished run.
    add_run({.id = "r1", .worker_id = "w1", .status = "running"});
    add_step_run("sr1", "r1", "st-click", 0, "running");
    attempt("sr1", "r1", 1, "failed");
    attempt("sr1", "r1", 2, "running");
    add_run({.id = "r2", .worker_id = "w2", .status = "running"});
    sql("INSERT INTO local_execution_sessions(run_id,runtime_id,worker_id,control_state,updated_at) "
        "VALUES('r2','local-run:r2','w2','running',1)");
    add_step_run("sr2-done", "r2", "st-read", 0, "completed");
    add_step_run("sr2", "r2", "st-read", 1, "queued");
    add_run({.id = "r3", .worker_id = "w3", .status = "running", .execution_mode = "test_step"});
    add_run({.id = "r4", .worker_id = "w4", .status = "paused"});
    add_step_run("sr4", "r4", "st-read", 0, "running", std::string("Snapshot label"));
    add_run({.id = "r5", .worker_id = "w5", .status = "paused"});
    add_step_run("sr5", "r5", "st-read", 0, "approval_required");
    add_run({.id = "r6", .worker_id = "w6", .status = "completed"});

    EXPECT_EQ(MUST(recover_interrupted_runs(db, 9000)), 4);

    const std::string website =
        "Tovik closed while this website action was in progress. Its website outcome may be uncertain. Review the "
        "page before trying this step again.";
    const std::string local =
        "Tovik closed before this step finished. Completed earlier steps were kept; review the run before retrying "
        "from here.";
    const std::string browser =
        "Tovik closed before this step finished. Completed earlier steps were kept; open the browser to review and "
        "retry from here.";
    EXPECT_EQ(rows("SELECT id||' '||status||' '||COALESCE(completed_at,'-')||' '||COALESCE(failed_step_label,'-')||"
                   "' '||COALESCE(error_summary,'-') AS line FROM worker_runs ORDER BY id"),
              "r1 failed 9000 Press " + website + " | r2 failed 9000 Read " + local + " | r3 failed 9000 Task step " +
                  browser + " | r4 failed 9000 Snapshot label " + browser + " | r5 paused - - - | r6 completed - - -");
    EXPECT_EQ(rows("SELECT id||' '||status AS line FROM worker_step_runs ORDER BY id"),
              "sr1 failed | sr2 failed | sr2-done completed | sr4 failed | sr5 approval_required");
    // The attempt trigger and the recovery agree: no attempt of a failed run stays running.
    EXPECT_EQ(rows("SELECT id||' '||status||' '||COALESCE(error_message,'-') AS line FROM worker_step_attempts "
                   "ORDER BY id"),
              "sr1-a1 failed - | sr1-a2 failed " + website);
    EXPECT_EQ(rows("SELECT id||' '||status||' '||COALESCE(next_run_at,'-') AS line FROM workers ORDER BY id"),
              "w1 needs_attention - | w2 needs_attention - | w3 running 7000 | w4 needs_attention - | "
              "w5 running 7000 | w6 running 7000");
    EXPECT_EQ(text("SELECT control_state FROM local_execution_sessions"), "needs_attention");
    EXPECT_EQ(rows("SELECT worker_run_id||' '||metadata_json AS line FROM activity_events WHERE "
                   "event_type='run_interrupted' ORDER BY worker_run_id"),
              R"(r1 {"recovery":"review_then_retry","stepRunId":"sr1","stepType":"click"} | )"
              R"(r2 {"recovery":"review_then_retry","stepRunId":"sr2","stepType":"extract_text"} | )"
              R"(r3 {"recovery":"review_then_retry","stepRunId":null,"stepType":"task_step"} | )"
              R"(r4 {"recovery":"review_then_retry","stepRunId":"sr4","stepType":"extract_text"})");

    EXPECT_EQ(MUST(recover_interrupted_runs(db, 9500)), 0);
}

// A run whose own process could not write its failure left what ended it beside the store:
// the repair fails it with that reason, not with the sentence that says Tovik closed, and
// removes the note; a run without a note still gets that sentence.
TEST_F(InterruptedRunRecovery, ARunLeftWithAReasonFailsWithThatReason) {
    const std::filesystem::path data_dir = path.parent_path();
    const std::string closed =
        "Tovik closed before this step finished. Completed earlier steps were kept; open the browser to review and "
        "retry from here.";
    struct Case {
        const char* run;
        const char* worker;
        std::optional<std::string> note;
        std::string reason;
    };
    const Case cases[] = {
        {"r1", "w1", "database or disk is full", "database or disk is full"},
        {"r2", "w2", std::string(k_out_of_memory_text), std::string(k_out_of_memory_text)},
        {"r3", "w3", std::nullopt, closed},
    };
    for (const Case& c : cases) {
        add_run({.id = c.run, .worker_id = c.worker, .status = "running"});
        if (c.note) {
            ASSERT_TRUE(leave_run_end_note(data_dir, c.run, *c.note));
        }
    }
    EXPECT_EQ(MUST(recover_interrupted_runs(db, 9000)), 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.run);
        EXPECT_EQ(text("SELECT status||' '||error_summary FROM worker_runs WHERE id=?1", c.run),
                  "failed " + c.reason);
        EXPECT_FALSE(read_run_end_note(data_dir, c.run));
    }
}

// A process that reaches the store through a linked data folder (its store file a link, or
// the whole folder) leaves its notes beside the store's real file, where the repair of a
// start in the store's own folder reads them.
TEST_F(InterruptedRunRecovery, ANoteLeftThroughALinkedDataFolderLiesBesideTheStore) {
    const std::filesystem::path data_dir = path.parent_path();
    const std::filesystem::path file_linked = data_dir / "file-linked";
    std::filesystem::create_directories(file_linked);
    std::filesystem::create_symlink(path, file_linked / path.filename());
    const std::filesystem::path folder_linked = data_dir / "folder-linked";
    std::filesystem::create_directory_symlink(data_dir, folder_linked);
    struct Case {
        const char* run;
        std::filesystem::path through;
    } const cases[] = {{"r1", file_linked}, {"r2", folder_linked}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.through.string());
        ASSERT_TRUE(leave_run_end_note(c.through, c.run, "database or disk is full"));
        EXPECT_TRUE(std::filesystem::is_regular_file(data_dir / ".run-end-notes" / c.run));
        EXPECT_EQ(read_run_end_note(data_dir, c.run), "database or disk is full");
    }
    EXPECT_FALSE(std::filesystem::exists(file_linked / ".run-end-notes"));
}

// Notes whose runs ended another way (a process killed between its run's end and the note's
// removal, a cancel) or are no longer in the store go at the start; a note of a run that a
// living process still carries stays for it.
TEST_F(InterruptedRunRecovery, TheStartRemovesTheNotesOfRunsThatStandEnded) {
    const std::filesystem::path data_dir = path.parent_path();
    struct Case {
        const char* run;
        const char* worker;
        const char* status;  // nullptr: no such run
        bool kept;
    };
    const Case cases[] = {
        {"done", "w1", "completed", false},   {"stopped", "w2", "cancelled", false},
        {"failed", "w3", "failed", false},    {"gone", nullptr, nullptr, false},
        {"carried", "w4", "running", true},
    };
    for (const Case& c : cases) {
        if (c.status)
            add_run({.id = c.run, .worker_id = c.worker, .status = c.status});
        ASSERT_TRUE(leave_run_end_note(data_dir, c.run, "database or disk is full"));
    }
    // The running run is this process's own, which lives.
    sql("UPDATE worker_runs SET carrier_id=?1 WHERE id='carried'", MUST(store::this_process_carrier(db)));
    MUST(recover_interrupted_runs(db, 9000));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.run);
        EXPECT_EQ(read_run_end_note(data_dir, c.run).has_value(), c.kept);
    }
}

TEST_F(InterruptedRunRecovery, ARunWhoseStepsAllEndedIsCompletedNotFailed) {
    // The exit came after the last step ended and before the run was finished: a full run
    // with a completed and a skipped step, and a step test whose one step completed.
    add_run({.id = "r1", .worker_id = "w1", .status = "running"});
    sql("UPDATE worker_runs SET schedule_resume_status='active',schedule_resume_at=8000,"
        "schedule_resume_preserved=1 WHERE id='r1'");
    add_step_run("sr1-a", "r1", "st-click", 0, "completed");
    add_step_run("sr1-b", "r1", "st-click", 1, "skipped");
    add_profile("p1");
    add_runtime("p1", "w1", "r1");
    add_run({.id = "r2", .worker_id = "w2", .status = "running", .execution_mode = "test_step"});
    add_local_session("r2", "w2");
    add_step_run("sr2", "r2", "st-read", 0, "completed");
    // One step failed without its run, and a validation run, which writes its step runs one
    // at a time: both are still failed for review.
    add_run({.id = "r3", .worker_id = "w3", .status = "running"});
    add_step_run("sr3", "r3", "st-read", 0, "failed");
    add_run({.id = "r4", .worker_id = "w4", .status = "running", .execution_mode = "validation"});
    add_step_run("sr4", "r4", "st-read", 0, "completed");

    EXPECT_EQ(MUST(recover_interrupted_runs(db, 9000)), 4);

    const std::string interrupted = "Tovik closed before this step finished. Completed earlier steps were kept; open "
                                    "the browser to review and retry from here.";
    EXPECT_EQ(rows("SELECT id||' '||status||' '||COALESCE(completed_at,'-')||' '||COALESCE(error_summary,'-') "
                   "AS line FROM worker_runs ORDER BY id"),
              "r1 completed 9000 - | r2 completed 9000 - | r3 failed 9000 " + interrupted + " | r4 failed 9000 " +
                  interrupted);
    EXPECT_EQ(rows("SELECT id||' '||status||' '||COALESCE(next_run_at,'-')||' '||COALESCE(last_run_at,'-') AS line "
                   "FROM workers WHERE id IN ('w1','w2','w3') ORDER BY id"),
              "w1 active 8000 9000 | w2 running 7000 - | w3 needs_attention - -");
    EXPECT_EQ(rows("SELECT worker_run_id||' '||event_type AS line FROM activity_events ORDER BY worker_run_id"),
              "r1 worker_completed | r2 step_test_completed | r3 run_interrupted | r4 run_interrupted");
    EXPECT_EQ(text("SELECT control_state FROM browser_runtime_state WHERE run_id='r1'"), "idle");
    EXPECT_EQ(text("SELECT control_state FROM local_execution_sessions WHERE run_id='r2'"), "idle");
    EXPECT_EQ(MUST(recover_interrupted_runs(db, 9500)), 0);
}

TEST_F(InterruptedRunRecovery, TaskCallChildrenAndWorkflowRunsAreLeftToTheirOwners) {
    add_run({.id = "r-child", .worker_id = "w1", .status = "running", .execution_mode = "call_task"});
    add_run({.id = "r-flow", .worker_id = "w2", .status = "running"});
    sql("UPDATE worker_runs SET workflow_execution_id='flow-1' WHERE id='r-flow'");
    EXPECT_EQ(MUST(recover_interrupted_runs(db, 9000)), 0);
    EXPECT_EQ(rows("SELECT status AS line FROM worker_runs ORDER BY id"), "running | running");
}

TEST_F(InterruptedRunRecovery, WaitDeadlinesAreRecomputedFromTheSavedSettingsOrTheWaitFails) {
    struct Case {
        const char* name;
        std::optional<std::string> config;
        std::optional<std::string> output;
        std::string mode;
        std::string expected;
    } cases[] = {
        {"thirty minutes", R"({"waitMode":"duration","durationMinutes":30})", std::nullopt, "live",
         R"(waiting 1800001 {"clockUnit":"milliseconds","resumeAt":1800001} / waiting 1800001 / running)"},
        {"already marked", R"({"durationMinutes":30})", R"({"clockUnit":"milliseconds","resumeAt":5})", "live",
         R"(waiting - {"clockUnit":"milliseconds","resumeAt":5} / waiting - / running)"},
        {"no settings", std::nullopt, std::nullopt, "live",
         "failed - - / failed - / needs_attention"},
        {"zero minutes in a test", R"({"durationMinutes":0})", std::nullopt, "test_step",
         "failed - - / failed - / running"},
        {"unreadable settings", "{", std::nullopt, "live", "failed - - / failed - / needs_attention"},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string worker = "ww" + std::to_string(++index), run = "rw" + std::to_string(index);
        add_worker({.id = worker, .status = "running", .next_run_at = 7000});
        add_run({.id = run, .worker_id = worker, .status = "waiting", .execution_mode = c.mode});
        add_step_run("sr" + run, run, "st-wait", 0, "waiting");
        sql("UPDATE worker_step_runs SET step_type_snapshot='wait_until', config_json_snapshot=?2, output_json=?3 "
            "WHERE id=?1",
            "sr" + run, c.config, c.output);
        MUST(correct_wait_deadlines(db, 9000));
        EXPECT_EQ(text("SELECT status||' '||COALESCE(resume_at,'-')||' '||COALESCE(output_json,'-') FROM "
                       "worker_step_runs WHERE id=?1",
                       "sr" + run) +
                      " / " + text("SELECT status||' '||COALESCE(resume_at,'-') FROM worker_runs WHERE id=?1", run) +
                      " / " + text("SELECT status FROM workers WHERE id=?1", worker),
                  c.expected);
    }
    EXPECT_EQ(text("SELECT error_summary||' / '||failed_step_label FROM worker_runs WHERE id='rw4'"),
              "This saved wait needs review before it can continue: Choose a wait between 1 minute and 1 year / "
              "Wait until later");
    EXPECT_EQ(rows("SELECT worker_run_id||' '||message||' '||metadata_json AS line FROM activity_events WHERE "
                   "event_type='wait_deadline_corrected'"),
              R"(rw1 Corrected this wait's deadline from its saved duration or date. )"
              R"({"clockUnit":"milliseconds","resumeAt":1800001,"stepRunId":"srrw1"})");
    EXPECT_EQ(rows("SELECT worker_run_id||' '||message AS line FROM activity_events WHERE "
                   "event_type='wait_needs_review' ORDER BY worker_run_id"),
              "rw3 This saved wait needs review before it can continue: The wait has no saved configuration. | "
              "rw4 This saved wait needs review before it can continue: Choose a wait between 1 minute and 1 year | "
              "rw5 This saved wait needs review before it can continue: The saved wait configuration is unreadable.");
}

// A local run whose wait needs review ends whole: its waiting step and that step's attempt
// fail, and its local session needs attention like the worker, instead of still waiting.
TEST_F(InterruptedRunRecovery, ALocalRunWhoseWaitNeedsReviewEndsItsSession) {
    add_run({.id = "rl", .worker_id = "w6", .status = "waiting"});
    add_local_session("rl", "w6", "waiting_until");
    add_step_run("srl-items", "rl", "st-read", 0, "completed");
    attempt("srl-items", "rl", 1, "completed");
    add_step_run("srl-wait", "rl", "st-read", 1, "waiting");
    attempt("srl-wait", "rl", 1, "running");
    add_step_run("srl-next", "rl", "st-read", 2, "queued");
    sql("UPDATE worker_step_runs SET step_type_snapshot='wait_until', config_json_snapshot='{' WHERE id='srl-wait'");
    MUST(correct_wait_deadlines(db, 9000));
    const std::string message =
        "This saved wait needs review before it can continue: The saved wait configuration is unreadable.";
    EXPECT_EQ(text("SELECT status||' '||COALESCE(resume_at,'-')||' '||completed_at||' '||error_summary FROM "
                   "worker_runs WHERE id='rl'"),
              "failed - 9000 " + message);
    EXPECT_EQ(rows("SELECT id||' '||status||' '||COALESCE(error_message,'-') AS line FROM worker_step_runs WHERE "
                   "worker_run_id='rl' ORDER BY position"),
              "srl-items completed - | srl-wait failed " + message + " | srl-next queued -");
    EXPECT_EQ(rows("SELECT id||' '||status||' '||COALESCE(error_message,'-') AS line FROM worker_step_attempts "
                   "WHERE worker_run_id='rl' ORDER BY id"),
              "srl-items-a1 completed - | srl-wait-a1 failed " + message);
    EXPECT_EQ(text("SELECT control_state||' '||updated_at FROM local_execution_sessions WHERE run_id='rl'"),
              "needs_attention 9000");
    EXPECT_EQ(text("SELECT status||' '||COALESCE(next_run_at,'-') FROM workers WHERE id='w6'"), "needs_attention -");
}

// Several processes share one store: a run is taken for interrupted only when the process
// recorded as carrying it has ended. One that records no carrier, as an older build left
// it, is taken at the start only; a repair later leaves it to the next start.
TEST_F(InterruptedRunRecovery, OnlyARunWhoseCarrierEndedIsRecovered) {
    struct Case {
        const char* run;
        std::optional<std::string> carrier;
        const char* after_later_repair;
        const char* after_start_repair;
    } const cases[] = {
        {"r1", std::nullopt, "running", "failed"},
        {"r2", MUST(store::this_process_carrier(db)), "running", "running"},
        {"r3", ::tovik::testing::ended_process_mark_id(store::carrier_folder(db)), "failed", "failed"},
        {"r4", std::string("../not-a-carrier"), "failed", "failed"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string worker = "w" + std::to_string(i + 1);
        add_run({.id = cases[i].run, .worker_id = worker, .status = "running"});
        sql("UPDATE worker_runs SET carrier_id=?2 WHERE id=?1", cases[i].run, cases[i].carrier);
    }
    store::CarrierCheck later(db, store::RepairTime::later);
    EXPECT_EQ(MUST(recover_interrupted_runs(db, 9000, later)), 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.run);
        EXPECT_EQ(text("SELECT status FROM worker_runs WHERE id=?1", c.run), c.after_later_repair);
    }
    EXPECT_EQ(MUST(recover_interrupted_runs(db, 9500)), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.run);
        EXPECT_EQ(text("SELECT status FROM worker_runs WHERE id=?1", c.run), c.after_start_repair);
    }
}

}  // namespace
}  // namespace tovik::runs
