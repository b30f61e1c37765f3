// Open task calls reconciled at start-up, inside the recovery of interrupted runs.

#include "runs/recovery/interrupted_run_recovery.h"

#include "platform/ended_process_mark.h"
#include "run_records/page_action_records.h"
#include "run_test_support.h"
#include "store/carriers/run_carriers.h"
#include "store/time_and_ids/clock.h"
#include "task_calls/task_call_test_support.h"

namespace tovik::runs {
namespace {

// Parent run r1 (worker w1, profile p1) waits in its call step for the child run "child"
// (worker called-task, profile p2) of the active call "call".
class TaskCallStartupRecovery : public testing::RunStore {
protected:
    void SetUp() override {
        add_worker({.id = "w1", .status = "running"});
        add_worker({.id = "called-task", .status = "active"});
        add_profile("p1");
        add_profile("p2");
        add_run({.id = "r1", .worker_id = "w1", .status = "running"});
        add_run({.id = "child", .worker_id = "called-task", .status = "running", .execution_mode = "call_task",
                 .trigger_type = "task_call"});
        add_runtime("p1", "w1", "r1", "waiting_for_child");
        add_runtime("p2", "called-task", "child");
        add_step("st-call", "w1", 0, "call_task");
        add_step("st-child", "called-task", 0, "wait_until");
        add_step_run("sr-call", "r1", "st-call", 0, "waiting_for_child");
        add_step_run("sr-child", "child", "st-child", 0, "running");
        sql("UPDATE worker_step_runs SET attempt_count=2 WHERE id='sr-call'");
        sql("UPDATE worker_step_runs SET attempt_count=1, step_type_snapshot='wait_until' WHERE id='sr-child'");
        task_calls::testing::add_task_call(db, {.id = "call", .parent_run_id = "r1", .parent_step_run_id = "sr-call",
                                                .child_run_id = "child", .parent_profile_id = "p1",
                                                .child_profile_id = "p2"});
        // The attempts are charged to the call, as the store requires of a call's runs.
        sql("INSERT INTO task_call_action_charges (step_run_id, attempt_number, run_id, root_run_id) "
            "VALUES ('sr-call', 2, 'r1', 'r1'), ('sr-child', 1, 'child', 'r1')");
        sql("INSERT INTO worker_step_attempts (id, worker_step_run_id, worker_run_id, attempt_number, status, "
            "started_at, created_at) VALUES ('a-call', 'sr-call', 'r1', 2, 'running', 1, 1), "
            "('a-child', 'sr-child', 'child', 1, 'running', 1, 1)");
    }

    std::string recover() {
        auto recovered = recover_interrupted_runs(db, store::now_ms());
        return recovered ? "ok" : recovered.error();
    }

    std::string state() {
        return rows("SELECT id||' '||status||' '||COALESCE(error_summary,'-') AS line FROM worker_runs ORDER BY id") +
               " / " + rows("SELECT profile_id||' '||control_state AS line FROM browser_runtime_state ORDER BY 1") +
               " / " + text("SELECT status||' '||COALESCE(error_message,'-') FROM task_call_invocations");
    }
};

constexpr std::string_view restarted =
    "Tovik restarted during a child call. Review its recorded progress before continuing; an interrupted website "
    "action may already have occurred.";

TEST_F(TaskCallStartupRecovery, AnInterruptedChildFailsAndTheCallGoesToReview) {
    ASSERT_EQ(recover(), "ok");
    const std::string message(restarted);
    EXPECT_EQ(state(), "child failed " + message + " | r1 paused " + message +
                           " / p1 needs_attention | p2 needs_attention / needs_review " + message);
    EXPECT_EQ(text("SELECT status||' '||error_message FROM worker_step_attempts WHERE id='a-child'"),
              "failed " + message);
    EXPECT_EQ(text("SELECT status FROM workers WHERE id='w1'"), "needs_attention");
}

// The child run is executed by the process recorded as its carrier: while that process
// lives, its call is left to it, at the start and later alike; once it has ended, a repair
// while the program runs reconciles the call as the start does.
TEST_F(TaskCallStartupRecovery, ACallWhoseChildAnotherProcessCarriesIsLeftToIt) {
    const std::string before = state();
    sql("UPDATE worker_runs SET carrier_id=?1 WHERE id IN ('child','r1')", MUST(store::this_process_carrier(db)));
    ASSERT_EQ(recover(), "ok");
    store::CarrierCheck later(db, store::RepairTime::later);
    ASSERT_TRUE(recover_interrupted_runs(db, store::now_ms(), later));
    EXPECT_EQ(state(), before);

    sql("UPDATE worker_runs SET carrier_id=?1 WHERE id IN ('child','r1')",
        ::tovik::testing::ended_process_mark_id(store::carrier_folder(db)));
    store::CarrierCheck after_the_end(db, store::RepairTime::later);
    ASSERT_TRUE(recover_interrupted_runs(db, store::now_ms(), after_the_end));
    const std::string message(restarted);
    EXPECT_EQ(state(), "child failed " + message + " | r1 paused " + message +
                           " / p1 needs_attention | p2 needs_attention / needs_review " + message);
    EXPECT_EQ(text("SELECT status FROM workers WHERE id='w1'"), "needs_attention");
}

TEST_F(TaskCallStartupRecovery, ACallWhoseParentMovedOnLosesItsChildOnly) {
    sql("UPDATE worker_step_attempts SET status='failed' WHERE id='a-call'");
    ASSERT_EQ(recover(), "ok");
    const std::string message = "The parent call is no longer current; its child was cancelled during restart recovery";
    // The call's recovery leaves the parent alone; the parent, no longer in an open call,
    // is then failed as any run the restart interrupted.
    const std::string interrupted =
        "Tovik closed before this step finished. Completed earlier steps were kept; open the browser to review and "
        "retry from here.";
    EXPECT_EQ(state(), "child cancelled " + message + " | r1 failed " + interrupted +
                           " / p1 needs_attention | p2 idle / cancelled " + message);
}

TEST_F(TaskCallStartupRecovery, AChildWaitingInPlaceOrACompletedChildIsNotTouched) {
    sql("UPDATE worker_step_runs SET status='waiting', resume_at=9000 WHERE id='sr-child'");
    sql("UPDATE worker_runs SET status='waiting', resume_at=9000 WHERE id='child'");
    sql("UPDATE browser_runtime_state SET control_state='waiting_until' WHERE profile_id='p2'");
    std::string before = state();
    ASSERT_EQ(recover(), "ok");
    EXPECT_EQ(state(), before);

    sql("UPDATE worker_step_runs SET status='completed' WHERE id='sr-child'");
    sql("UPDATE worker_runs SET status='completed', resume_at=NULL WHERE id='child'");
    ASSERT_EQ(recover(), "ok");
    EXPECT_EQ(text("SELECT status FROM worker_runs WHERE id='child'"), "completed");
    EXPECT_EQ(text("SELECT status FROM task_call_invocations"), "needs_review");
}

// A child that typed on its page and waits for its click's approval when the process ends
// is not left paused: its page went with the process, so the rule of gone pages fails it at
// the click, its typing stays completed for a retry to make again, and its call goes to
// review with that sentence.
TEST_F(TaskCallStartupRecovery, AChildThatTypedOnAPageThatWentFailsAndItsCallGoesToReview) {
    add_step("st-type", "called-task", 1, "enter_text", R"({"selector":"#name","text":"Ada"})", true, "Type");
    add_step("st-send", "called-task", 2, "click", R"({"selector":"#send"})", true, "Send");
    sql("UPDATE worker_step_runs SET status='completed' WHERE id='sr-child'");
    sql("UPDATE worker_step_attempts SET status='completed' WHERE id='a-child'");
    add_step_run("sr-type", "child", "st-type", 1, "completed");
    add_step_run("sr-send", "child", "st-send", 2, "approval_required");
    sql("UPDATE worker_step_runs SET attempt_count=1, step_type_snapshot='enter_text' WHERE id='sr-type'");
    sql("UPDATE worker_step_runs SET approval_state='pending', step_type_snapshot='click' WHERE id='sr-send'");
    sql("UPDATE worker_runs SET status='paused' WHERE id='child'");
    MUST(run_records::note_page_action_about_to_be_made(
        db, {.run_id = "child", .step_run_id = "sr-type", .attempt_number = 1, .step_type = "enter_text",
             .page_url = "http://127.0.0.1:1/form", .at = 10}));
    MUST(run_records::note_page_action_settled(db, "sr-type", 1, run_records::PageActionState::made,
                                               run_records::WebsiteReach::nothing, 11));
    sql("UPDATE page_action_records SET carrier_id=?1",
        ::tovik::testing::ended_process_mark_id(store::carrier_folder(db)));

    ASSERT_EQ(recover(), "ok");
    const std::string message =
        "Tovik closed after this run had typed or clicked on the page, and that page closed with it: the page the run "
        "opens again holds none of those changes, so nothing more was sent to the website. Retry to make \u201cType\u201d "
        "again, approving it.";
    EXPECT_EQ(state(), "child failed " + message + " | r1 paused " + message +
                           " / p1 needs_attention | p2 needs_attention / needs_review " + message);
    EXPECT_EQ(rows("SELECT id||' '||status||' '||COALESCE(error_message,'-') AS line FROM worker_step_runs WHERE "
                   "worker_run_id='child' ORDER BY position"),
              "sr-child completed - | sr-type completed - | sr-send failed " + message);
}

}  // namespace
}  // namespace tovik::runs
