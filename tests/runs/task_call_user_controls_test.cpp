// The user's pause, continue and stop of a task call as a whole.

#include "runs/calls/task_call_user_controls.h"

#include "run_test_support.h"
#include "task_calls/task_call_test_support.h"

namespace tovik::runs {
namespace {

// Applies the user's pause, continue and stop to an active call and checks that parent, child,
// both browsers and the call move together or not at all. control() performs one action on the
// call and turns its three possible results into strings, and state() gives the snapshot to
// compare. A pause stores the child's status and browser state on the call, and a continue reads
// them back, so a continue depends on an earlier pause. Cases that change rows by SQL between the
// two show what happens when the child moved in the meantime.
class TaskCallUserControls : public task_calls::testing::CallTreeStore<testing::RunStore> {
protected:
    // "applied", "not applied" or the refusal; a refusal writes nothing.
    std::string control(CallControl action) {
        // A refusal is rolled back to here, so a case can go on using the same store afterwards.
        // The release follows in both cases because ROLLBACK TO leaves the savepoint open.
        sql("SAVEPOINT control");
        auto applied = apply_user_call_control(db, "call", action, 9000);
        if (!applied)
            sql("ROLLBACK TO control");
        sql("RELEASE control");
        if (!applied)
            return applied.error();
        // "not applied" is a success that changed nothing, such as a second pause, and is kept
        // apart from a refusal with its message.
        return *applied ? "applied" : "not applied";
    }

    // The last part shows what the pause remembered about the child: its run status and its
    // browser's control state, or two dashes when nothing is held.
    std::string state() {
        return rows("SELECT id||' '||status AS line FROM worker_runs ORDER BY id") + " / " +
               rows("SELECT profile_id||' '||control_state AS line FROM browser_runtime_state ORDER BY 1") + " / " +
               text("SELECT status||' '||COALESCE(paused_child_status,'-')||' '||COALESCE(paused_child_control,'-') "
                    "FROM task_call_invocations");
    }
};

// The pause stores "running running" before it overwrites the child's rows, and the continue
// restores them and clears the stored pair. A second pause must leave that pair alone: storing
// "paused" over it would lose the state to go back to.
TEST_F(TaskCallUserControls, APauseFreezesBothRunsAndAContinueGivesTheChildItsStateBack) {
    std::string running = state();
    EXPECT_EQ(running, "child running | r1 running / p1 waiting_for_child | p2 running / active - -");
    EXPECT_EQ(control(CallControl::pause), "applied");
    EXPECT_EQ(state(), "child paused | r1 paused / p1 paused | p2 paused / paused running running");
    EXPECT_EQ(control(CallControl::pause), "not applied");
    EXPECT_EQ(control(CallControl::continue_), "applied");
    EXPECT_EQ(state(), running);
    EXPECT_EQ(control(CallControl::continue_),
              "This call is not paused by the user; use the child's approval or reviewed retry controls");
}

// A child that completed has nothing to freeze, so the pause holds the parent alone and p2 stays
// as it was. The continue then makes the call active again, ready for the completed child to be
// settled.
TEST_F(TaskCallUserControls, AChildThatCompletedIsLeftAsItIsAndOneThatFailedMustBeReconciled) {
    sql("UPDATE worker_runs SET status='completed' WHERE id='child'");
    EXPECT_EQ(control(CallControl::pause), "applied");
    EXPECT_EQ(state(), "child completed | r1 paused / p1 paused | p2 running / paused completed idle");
    EXPECT_EQ(control(CallControl::continue_), "applied");
    EXPECT_EQ(state(), "child completed | r1 running / p1 waiting_for_child | p2 running / active - -");

    // Puts the child back to work for the second half, where it fails after the pause. The
    // continue is refused, since restoring the remembered "running" would hide that failure.
    sql("UPDATE worker_runs SET status='running' WHERE id='child'");
    ASSERT_EQ(control(CallControl::pause), "applied");
    sql("UPDATE worker_runs SET status='failed' WHERE id='child'");
    std::string paused = state();
    EXPECT_EQ(control(CallControl::continue_),
              "The child changed state while paused; reconcile its failure before continuing");
    EXPECT_EQ(state(), paused);
}

TEST_F(TaskCallUserControls, ControlsOfACallThatMovedOnAreRefused) {
    // The profile has to exist before the browser row of the second case can be moved to it.
    add_profile("p3");
    struct Case {
        const char* name;
        const char* arrange;
        CallControl action;
        std::string expected;
    } cases[] = {
        {"parent attempt ended", "UPDATE worker_step_attempts SET status='failed' WHERE id='a-call'",
         CallControl::pause, "The parent call is no longer current; this callback cannot change it"},
        {"child's browser moved", "UPDATE browser_runtime_state SET profile_id='p3' WHERE profile_id='p2'",
         CallControl::pause, "The child's browser now belongs to another run; review the invocation"},
        {"call in review", "UPDATE task_call_invocations SET status='needs_review'", CallControl::pause,
         "Review the child's failure before retrying this call"},
        {"child failed", "UPDATE worker_runs SET status='failed' WHERE id='child'", CallControl::pause,
         "Reconcile the child's failure before pausing this call"},
        {"call settled", "UPDATE task_call_invocations SET status='completed'", CallControl::stop, "not applied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sql("SAVEPOINT arrange");
        sql(c.arrange);
        // Taken after the arrangement, so the comparison covers the control alone.
        std::string before = state();
        EXPECT_EQ(control(c.action), c.expected);
        EXPECT_EQ(state(), before);
        sql("ROLLBACK TO arrange");
        sql("RELEASE arrange");
    }
}

// Both runs end cancelled and both browsers idle in one step. A repeated stop finds the call
// already closed and reports "not applied" instead of an error, so the message of the first stop
// stays.
TEST_F(TaskCallUserControls, AStopCancelsChildAndParentTogether) {
    EXPECT_EQ(control(CallControl::stop), "applied");
    EXPECT_EQ(state(), "child cancelled | r1 cancelled / p1 idle | p2 idle / cancelled - -");
    EXPECT_EQ(text("SELECT error_message FROM task_call_invocations"),
              "Stopped by the user; any in-flight child website action may already have occurred");
    EXPECT_EQ(control(CallControl::stop), "not applied");
}

}  // namespace
}  // namespace tovik::runs
