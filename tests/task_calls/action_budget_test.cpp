// Charging step attempts of a task-call tree to its root.

#include "task_calls/invocations/action_budget.h"

#include "task_calls/task_call_test_support.h"

namespace tovik::task_calls {
namespace {

// The inherited store already holds the root run r1, its run "child" and one charged attempt.
// Expected totals build on that: the first new charge brings the count to 2.
class ActionBudget : public testing::CallTreeStore<workers::testing::WorkerStore> {
protected:
    // "no_budget", "charged", "already_charged" or the refusal.
    std::string claim(std::string_view run, std::string_view step_run, std::int64_t attempt) {
        // Outcome and refusal are folded into one string, so a single comparison shows either what
        // was claimed or why it was not.
        auto claimed = claim_task_call_action_budget(db, run, step_run, attempt);
        if (!claimed)
            return claimed.error();
        // There is no default branch, which lets a compiler warn when an enumerator is added
        // without a case here.
        switch (*claimed) {
        case ActionChargeOutcome::no_budget: return "no_budget";
        case ActionChargeOutcome::charged: return "charged";
        case ActionChargeOutcome::already_charged: return "already_charged";
        }
        // Reached only if the value matches none of the enumerators above.
        return "?";
    }

    // Reads the counter of r1 whichever run made the claim, because a child's attempts count
    // against its root.
    std::int64_t used() { return number("SELECT action_attempts_used FROM task_call_roots WHERE root_run_id='r1'"); }
};

// Claiming the same attempt again has to be harmless: the second call reports the earlier charge
// and leaves the counter at 2.
TEST_F(ActionBudget, AChildAttemptIsChargedToTheRootOnce) {
    EXPECT_EQ(claim("child", "sr-child", 1), "charged");
    EXPECT_EQ(used(), 2);
    EXPECT_EQ(claim("child", "sr-child", 1), "already_charged");
    EXPECT_EQ(used(), 2);
    // The charge row names both the run that made the attempt and the root that pays for it.
    EXPECT_EQ(text("SELECT run_id||' '||root_run_id FROM task_call_action_charges WHERE step_run_id='sr-child'"),
              "child r1");
    // With the charge in place the store accepts the attempt.
    sql("INSERT INTO worker_step_attempts (id, worker_step_run_id, worker_run_id, attempt_number, status, "
        "started_at, created_at) VALUES ('a-child', 'sr-child', 'child', 1, 'running', 1, 1)");
}

TEST_F(ActionBudget, TheRootChargesItsOwnAttemptsAndOtherRunsNeedNone) {
    add_run({.id = "bystander", .worker_id = "w1", .status = "running"});
    // A run outside any call tree gets its own outcome instead of an error, and adds no charge
    // row.
    EXPECT_EQ(claim("bystander", "nothing", 1), "no_budget");
    // Profile p1 is set running before r1 claims; the refusal table below shows a claim turned
    // down while a profile's control state is paused.
    sql("UPDATE browser_runtime_state SET control_state='running' WHERE profile_id='p1'");
    EXPECT_EQ(claim("r1", "sr-next", 1), "charged");
    EXPECT_EQ(used(), 2);
    // One row was there at the start and one is r1's; the bystander left none.
    EXPECT_EQ(number("SELECT COUNT(*) FROM task_call_action_charges"), 2);
}

TEST_F(ActionBudget, StaleOrUnauthorizedAttemptsAreRefusedWithoutACharge) {
    // p3 has to exist before the row that moves p2's browser state onto it.
    add_profile("p3");
    const std::string stale = "A stale, paused, or stopped child attempt cannot claim an action budget";
    // The arrange text is one SQL statement that spoils a single condition. The first row's
    // statement changes nothing, so attempt number 2 alone causes that refusal.
    struct Case {
        const char* name;
        const char* arrange;
        std::int64_t attempt;
        std::string expected;
    } cases[] = {
        {"not the next attempt", "UPDATE workers SET name=name WHERE 0", 2, stale},
        {"child paused", "UPDATE worker_runs SET status='paused' WHERE id='child'", 1, stale},
        {"child owner not running", "UPDATE browser_runtime_state SET control_state='paused' WHERE profile_id='p2'",
         1, stale},
        {"call paused", "UPDATE task_call_invocations SET status='paused'", 1, "This child invocation is not active"},
        {"child bound to another profile",
         "UPDATE browser_runtime_state SET profile_id='p3' WHERE profile_id='p2'", 1,
         "The child no longer owns the exact browser profile reviewed for this invocation"},
        {"parent attempt ended", "UPDATE worker_step_attempts SET status='failed' WHERE id='a-call'", 1,
         "The parent call is no longer current; this callback cannot change it"},
        {"root budget spent", "UPDATE task_call_roots SET action_attempts_used=10000", 1,
         "This root run has reached its 10,000 action-attempt limit; review it before starting a new run"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row's change is undone before the next. In SQLite, ROLLBACK TO reverts the changes
        // but keeps the savepoint open, so RELEASE has to follow it.
        sql("SAVEPOINT arrange");
        sql(c.arrange);
        EXPECT_EQ(claim("child", "sr-child", c.attempt), c.expected);
        EXPECT_EQ(number("SELECT COUNT(*) FROM task_call_action_charges WHERE step_run_id='sr-child'"), 0);
        sql("ROLLBACK TO arrange");
        sql("RELEASE arrange");
    }
    // The limit is inclusive: at 9,999 one more attempt is charged and makes 10,000, while the row
    // above that starts at 10,000 is refused.
    sql("UPDATE task_call_roots SET action_attempts_used=9999");
    EXPECT_EQ(claim("child", "sr-child", 1), "charged");
    EXPECT_EQ(used(), 10000);
}

}  // namespace
}  // namespace tovik::task_calls
