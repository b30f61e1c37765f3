// Taking a failed run up again in its own execution owner.

#include "runs/recovery/failed_run_retry.h"

#include <functional>

#include "marketplace/run_authority.h"
#include "store/time_and_ids/clock.h"
#include "store/sqlite/transaction.h"
#include "task_calls/task_call_test_support.h"

namespace tovik::runs {
namespace {

using task_calls::testing::add_task_call;

// The refusal cases' arrange functions are captureless lambdas handed just the database, so they
// cannot call the fixture's sql(); their statements go through here instead.
void run_sql(store::Database& db, std::string_view text) { MUST(db.execute_batch(text)); }

// Worker w1 (needing attention) with its failed run r1 shown in profile p1: an opened page,
// a failed click that had been approved, and a queued read. Worker w2 has run r2.
class FailedRunRetry : public workers::testing::WorkerStore {
protected:
    // Rows get small time marks such as 1000, 900 and 800, far below a present clock reading in
    // milliseconds, so a test can tell a row the retry stamped from one it left alone.
    void SetUp() override {
        add_worker({.id = "w1", .status = "needs_attention", .updated_at = 1000});
        add_worker({.id = "w2", .status = "active"});
        add_profile("p1");
        add_profile("p2");
        add_run({.id = "r1", .worker_id = "w1", .status = "failed", .error_summary = "“Press” could not finish.",
                 .failed_step_label = "Press"});
        sql("UPDATE worker_runs SET completed_at=900 WHERE id='r1'");
        add_run({.id = "r2", .worker_id = "w2", .status = "completed"});
        add_runtime("p1", "w1", "r1", "needs_attention");
        add_step("st-open", "w1", 0, "open_page");
        add_step("st-click", "w1", 1, "click");
        add_step("st-read", "w1", 2, "extract_text");
        add_step_run("sr-open", "r1", "st-open", 0, "completed");
        add_step_run("sr-click", "r1", "st-click", 1, "failed");
        add_step_run("sr-read", "r1", "st-read", 2, "queued");
        add_step_run("sr-r2", "r2", "st-open", 0, "completed");
        sql("UPDATE worker_step_runs SET completed_at=800 WHERE id='sr-open'");
        // Fills the columns a retry has to clear, so that a null found afterwards must have been
        // written by the retry. attempt_count=2 is the exception: it has to survive, because the
        // next attempt is numbered from it.
        sql("UPDATE worker_step_runs SET completed_at=900, error_message='Nothing to press.', "
            "step_type_snapshot='click', approval_state='approved', approval_requested_at=700, "
            "approval_decided_at=750, approval_authorization='{\"grant\":\"once\"}', attempt_count=2 "
            "WHERE id='sr-click'");
    }

    // As the callers do: one immediate transaction, committed only after a success.
    std::string retry(std::string_view runtime_id = "p1", std::string_view run_id = "r1") {
        // A refusal returns before the commit, so whatever the retry had already written is
        // dropped with the uncommitted transaction; the unchanged-state checks rest on that.
        // Success and refusal both come back as text, which lets a test compare either with one
        // string.
        auto transaction = MUST(store::Transaction::begin(db, store::TransactionKind::Immediate));
        auto retried = retry_failed_run_in_browser(db, runtime_id, run_id);
        if (!retried)
            return retried.error();
        MUST(transaction.commit());
        return "retried";
    }

    // Every row a retry may write, in one text.
    std::string state() {
        // COALESCE keeps rows from dropping out: in SQLite, || with a NULL gives NULL and
        // group_concat skips NULLs, so without it a step run with no completed_at would vanish
        // from the text and a change to it would go unseen.
        return text("SELECT group_concat(row, ' | ') FROM (SELECT id||' '||status||' '||COALESCE(completed_at,'-')||"
                    "' '||COALESCE(error_message,'-')||' '||approval_state||' '||COALESCE(approval_authorization,'-')"
                    " AS row FROM worker_step_runs ORDER BY id)") +
               " / " +
               text("SELECT group_concat(id||' '||status||' '||COALESCE(completed_at,'-')||' '||"
                    "COALESCE(error_summary,'-')||' '||COALESCE(failed_step_label,'-'), ' | ') FROM worker_runs") +
               " / " + text("SELECT group_concat(id||' '||status||' '||updated_at, ' | ') FROM workers") + " / " +
               text("SELECT group_concat(profile_id||' '||control_state||' '||updated_at, ' | ') FROM "
                    "browser_runtime_state");
    }
};

TEST_F(FailedRunRetry, TheFailedStepIsQueuedAgainAndTheRunRunsOnceMore) {
    std::int64_t before = store::now_ms();
    EXPECT_EQ(retry(), "retried");

    EXPECT_EQ(text("SELECT status FROM worker_runs WHERE id='r1'"), "running");
    // COALESCE returns the first value that is not null, so one "null" answer shows that all three
    // columns were cleared.
    EXPECT_EQ(text("SELECT COALESCE(completed_at,error_summary,failed_step_label) FROM worker_runs WHERE id='r1'"),
              "null");

    EXPECT_EQ(text("SELECT status FROM worker_step_runs WHERE id='sr-click'"), "queued");
    EXPECT_EQ(text("SELECT approval_state FROM worker_step_runs WHERE id='sr-click'"), "pending");
    EXPECT_EQ(text("SELECT COALESCE(completed_at,error_message,approval_requested_at,approval_decided_at,"
                   "approval_authorization) FROM worker_step_runs WHERE id='sr-click'"),
              "null");
    EXPECT_EQ(number("SELECT attempt_count FROM worker_step_runs WHERE id='sr-click'"), 2)
        << "the next attempt gets the next number";
    EXPECT_EQ(text("SELECT status||' '||completed_at FROM worker_step_runs WHERE id='sr-open'"), "completed 800");
    EXPECT_EQ(text("SELECT status FROM worker_step_runs WHERE id='sr-read'"), "queued");

    EXPECT_EQ(text("SELECT status FROM workers WHERE id='w1'"), "running");
    EXPECT_GE(number("SELECT updated_at FROM workers WHERE id='w1'"), before);
    EXPECT_EQ(text("SELECT control_state FROM browser_runtime_state WHERE profile_id='p1'"), "running");
    EXPECT_GE(number("SELECT updated_at FROM browser_runtime_state WHERE profile_id='p1'"), before);
}

// Requeues directly, without the run and worker updates around it. Five step runs of r1 differ in
// type, snapshot and status; the type that decides about the approval is the snapshot, and the
// step's own type where the snapshot is null.
TEST_F(FailedRunRetry, OnlyClicksAndTextEntriesNeedANewApproval) {
    struct Case {
        const char* name;
        const char* step_type;
        std::optional<std::string> snapshot;
        const char* status;
        const char* approval_after;
    };
    // In the third case the step is now a click but its snapshot says extract_text, so the
    // approval stays approved; the first case is the reverse, an extract_text step with a click
    // snapshot, and goes back to pending.
    const Case cases[] = {
        {"a click by its snapshot", "extract_text", "click", "failed", "pending"},
        {"a text entry by its step when nothing was snapshotted", "enter_text", std::nullopt, "failed", "pending"},
        {"the snapshot wins over a changed step", "click", "extract_text", "failed", "approved"},
        {"another failed step", "open_page", "open_page", "failed", "approved"},
        {"a click that did not fail", "click", "click", "completed", "approved"},
    };
    // Clears the fixture's own failed click, which would otherwise raise the count checked below
    // from 4 to 5.
    sql("DELETE FROM worker_step_runs WHERE worker_run_id='r1'");
    int index = 0;
    for (const Case& c : cases) {
        std::string id = "case-" + std::to_string(index++);
        add_step(id, "w1", 10 + index, c.step_type);
        add_step_run(id, "r1", id, index, c.status);
        sql("UPDATE worker_step_runs SET step_type_snapshot=?2, approval_state='approved', approval_requested_at=1, "
            "approval_decided_at=2, approval_authorization='{}', completed_at=3 WHERE id=?1",
            id, c.snapshot);
    }
    // Four of the five cases are failed; the completed click is not counted and keeps its status
    // and approval.
    EXPECT_EQ(MUST(requeue_failed_step_runs(db, "r1")), 4);
    index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string id = "case-" + std::to_string(index++);
        bool reset = std::string(c.approval_after) == "pending";
        EXPECT_EQ(text("SELECT approval_state FROM worker_step_runs WHERE id=?1", id), c.approval_after);
        EXPECT_EQ(text("SELECT approval_authorization FROM worker_step_runs WHERE id=?1", id), reset ? "null" : "{}");
        EXPECT_EQ(number("SELECT approval_decided_at IS NULL FROM worker_step_runs WHERE id=?1", id), reset ? 1 : 0);
        EXPECT_EQ(text("SELECT status FROM worker_step_runs WHERE id=?1", id),
                  std::string(c.status) == "failed" ? "queued" : c.status);
    }
}

TEST_F(FailedRunRetry, IsolatedTestsLeaveTheWorkerAlone) {
    for (const char* mode : {"test_step", "test_from_here"}) {
        SCOPED_TRACE(mode);
        // The first pass leaves r1 running and sr-click queued, so both are set to failed again
        // before each retry; otherwise the second mode would be refused as no longer current.
        sql("UPDATE worker_runs SET status='failed', execution_mode=?1 WHERE id='r1'", mode);
        sql("UPDATE worker_step_runs SET status='failed' WHERE id='sr-click'");
        EXPECT_EQ(retry(), "retried");
        EXPECT_EQ(text("SELECT status FROM worker_runs WHERE id='r1'"), "running");
        EXPECT_EQ(text("SELECT status||' '||updated_at FROM workers WHERE id='w1'"), "needs_attention 1000");
        EXPECT_EQ(text("SELECT control_state FROM browser_runtime_state WHERE profile_id='p1'"), "running");
    }
}

// The first retry commits r1 as running, which is what makes the second one a refusal, so asking
// twice cannot queue the step twice.
TEST_F(FailedRunRetry, ASecondRetryFindsTheRunNoLongerFailed) {
    EXPECT_EQ(retry(), "retried");
    EXPECT_EQ(retry(), "This failed run is no longer current. Reopen it before retrying.");
}

TEST_F(FailedRunRetry, AnIteratingGroupIsTakenUpAlthoughNoStepFailed) {
    // With sr-click iterating, r1 has no failed step run left, the condition that otherwise
    // refuses a retry. An iterating step run with an unfinished repeat_item_runs row has to count
    // in its place.
    sql("UPDATE worker_step_runs SET status='iterating' WHERE id='sr-click'");
    sql("INSERT INTO repeat_item_runs (parent_step_run_id, worker_run_id, profile_id, attempt_number, config_json, "
        "item_count, failure_policy, status, created_at) VALUES ('sr-click', 'r1', 'p1', 1, '{}', 3, 'pause', "
        "?1, 1)",
        "completed");
    EXPECT_FALSE(MUST(has_iterating_repeat_group(db, "r1"))) << "a finished group";
    sql("UPDATE repeat_item_runs SET status='active'");
    EXPECT_FALSE(MUST(has_iterating_repeat_group(db, "r2"))) << "another run";
    EXPECT_TRUE(MUST(has_iterating_repeat_group(db, "r1")));

    EXPECT_EQ(retry(), "retried");
    EXPECT_EQ(text("SELECT status FROM worker_runs WHERE id='r1'"), "running");
    EXPECT_EQ(text("SELECT status FROM worker_step_runs WHERE id='sr-click'"), "iterating");
}

// A local run is bound by a session row whose runtime_id is "local-run:" and the run's id. The
// retry takes that id where a browser run gives its profile, and sets the session's control_state
// instead of a browser runtime's.
TEST_F(FailedRunRetry, ALocalRunIsTakenUpThroughItsSession) {
    add_run({.id = "r-local", .worker_id = "w2", .status = "failed"});
    add_step_run("sr-local", "r-local", "st-read", 0, "failed");
    sql("INSERT INTO local_execution_sessions (run_id, runtime_id, worker_id, control_state, updated_at) "
        "VALUES ('r-local', 'local-run:r-local', 'w2', 'needs_attention', 1)");
    EXPECT_EQ(retry("p1", "r-local"), "This failed run is no longer current. Reopen it before retrying.");
    EXPECT_EQ(retry("local-run:r-local", "r-local"), "retried");
    EXPECT_EQ(text("SELECT control_state FROM local_execution_sessions"), "running");
    EXPECT_EQ(text("SELECT status FROM workers WHERE id='w2'"), "running");
}

TEST_F(FailedRunRetry, AnUnreadableMarketplaceAuthorityIsPassedOn) {
    sql("INSERT INTO marketplace_run_authorities (run_id, worker_id, authority_id, authority_json, created_at) "
        "VALUES ('r1', 'w1', 'a1', 'not json', 1)");
    // The expected text is taken from the authority's own loader, so the test asks that the retry
    // hand that error on unchanged, whatever its wording.
    auto refusal = marketplace::load_or_freeze_marketplace_run_authority(db, "r1");
    ASSERT_FALSE(refusal);
    std::string before = state();
    EXPECT_EQ(retry(), refusal.error());
    EXPECT_EQ(state(), before);
}

// name becomes the suffix of the test's name, for which GoogleTest accepts no spaces or hyphens;
// runtime_id is the profile the retry is asked in, for run r1 in each case.
struct Refusal {
    const char* name;
    std::function<void(store::Database&)> arrange;
    const char* runtime_id;
    const char* message;
};

class FailedRunRetryRefusal : public FailedRunRetry, public ::testing::WithParamInterface<Refusal> {};

// A refusal leaves every row as it was once the caller rolls back.
TEST_P(FailedRunRetryRefusal, ChangesNothing) {
    const Refusal& c = GetParam();
    c.arrange(db);
    // Taken after arrange, so the case's own changes are part of the expected state and just the
    // retry's writes would show.
    std::string before = state();
    EXPECT_EQ(retry(c.runtime_id), c.message);
    EXPECT_EQ(state(), before);
}

constexpr const char* no_longer_current = "This failed run is no longer current. Reopen it before retrying.";
constexpr const char* linked_child = "Review the linked child invocation before retrying this run.";

// Each case starts from a run that could be retried and breaks one condition, so the message names
// the check that answered. ShownInAnotherProfile changes no row: asking in p2 is enough.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailedRunRetryRefusal,
    ::testing::Values(
        Refusal{"NotFailed", [](store::Database& db) { run_sql(db, "UPDATE worker_runs SET status='completed'"); },
                "p1", no_longer_current},
        Refusal{"ShownInAnotherProfile", [](store::Database&) {}, "p2", no_longer_current},
        Refusal{"ProfileNowHoldsAnotherRun",
                [](store::Database& db) { run_sql(db, "UPDATE browser_runtime_state SET run_id='r2'"); }, "p1",
                no_longer_current},
        Refusal{"TaskCallChild",
                [](store::Database& db) { run_sql(db, "UPDATE worker_runs SET execution_mode='call_task'"); }, "p1",
                linked_child},
        Refusal{"ParentOfAnOpenCall",
                [](store::Database& db) {
                    // r1 is the parent here, and its calling step sr-read is merely queued; a
                    // paused call still counts as open.
                    add_task_call(db, {.id = "inv", .parent_run_id = "r1", .parent_step_run_id = "sr-read",
                                       .child_run_id = "r2", .status = "paused"});
                },
                "p1", linked_child},
        Refusal{"ChildOfAnOpenCall",
                [](store::Database& db) {
                    add_task_call(db, {.id = "inv", .parent_run_id = "r2", .parent_step_run_id = "sr-r2",
                                       .child_run_id = "r1", .status = "needs_review"});
                },
                "p1", linked_child},
        Refusal{"WorkerHasAnotherLiveRun",
                [](store::Database& db) {
                    // A waiting run is live although it is not running, and a worker may have one
                    // live run, so retrying r1 beside it would make two.
                    run_sql(db, "INSERT INTO worker_runs (id, worker_id, status, started_at, trigger_type, "
                                "created_at) VALUES ('r-live', 'w1', 'waiting', 1, 'manual', 1)");
                },
                "p1", "This worker already has a live run."},
        Refusal{"StoppedGroup",
                [](store::Database& db) {
                    // The aborted group hangs on sr-open, which is completed, while sr-click is
                    // still failed: the saved stop policy refuses the retry even though there is a
                    // step to queue again.
                    run_sql(db, "INSERT INTO repeat_item_runs (parent_step_run_id, worker_run_id, profile_id, "
                                "attempt_number, config_json, item_count, failure_policy, status, created_at) "
                                "VALUES ('sr-open', 'r1', 'p1', 1, '{}', 3, 'stop', 'aborted', 1)");
                },
                "p1", "This repeated group was stopped by its saved failure policy. Review the task and start a new run."},
        Refusal{"NothingFailed",
                [](store::Database& db) {
                    // sr-click is r1's one failed step run, and r1 has no iterating group, so
                    // completing it leaves the retry nothing to take up.
                    run_sql(db, "UPDATE worker_step_runs SET status='completed' WHERE id='sr-click'");
                },
                "p1", "There is no failed step to try again."}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovik::runs
