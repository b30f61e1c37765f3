// Killing the process while parent tasks call local child tasks, at seeded points between
// the engine's writes and inside its commits, then starting again: no run stays running,
// no call stays open without its runs, a call cut off mid-way waits for review with its
// parent paused, and every committed step result stays.

#include <random>

#include "kill_points.h"
#include "runs/recovery/interrupted_run_recovery.h"
#include "store/sqlite/query.h"
#include "task_call_run_support.h"

namespace tovik::runs {
namespace {

using testing::KillAt;

class TaskCallFaults : public testing::TaskCallRun {
protected:
    // Two parents each call the child task, one after the other, in a child process that
    // dies at the chosen point; the called child runs on the blocking pool as it would in
    // the program. This test has a binary of its own, so that the pool is first made in
    // the forked process, with its threads.
    bool run_child(int point, KillAt where) {
        sql("DELETE FROM worker_runs");
        sql("DELETE FROM task_call_roots");
        parent_run(call("stop"), true, "ra", 5000);
        parent_run(call("stop"), true, "rb", 6000);
        platform::shell::AppHandle handle = app();
        return testing::run_killed_child(point, where, [handle] {
            for (const char* parent : {"ra", "rb"}) {
                (void)advance_live_run(handle, std::string("local-run:") + parent, parent);
                auto connection = MUST(store::open_database());
                for (int i = 0; i < 500; ++i) {
                    if (!MUST(store::query_bool(
                            connection,
                            "SELECT EXISTS(SELECT 1 FROM worker_runs WHERE status='running' AND (id=?1 OR id IN "
                            "(SELECT child_run_id FROM task_call_invocations WHERE parent_run_id=?1)))",
                            parent)))
                        break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            }
        });
    }

    std::string completed_steps() {
        return rows("SELECT id||' '||COALESCE(output_json,'-') AS line FROM worker_step_runs WHERE status='completed' "
                    "ORDER BY id");
    }

    void check_invariants() {
        EXPECT_EQ(number("SELECT COUNT(*) FROM worker_runs WHERE status='running'"), 0);
        EXPECT_EQ(number("SELECT COUNT(*) FROM task_call_invocations WHERE status IN ('active','paused')"), 0);
        // A call cut off mid-way waits for review with its parent paused for the user.
        EXPECT_EQ(number("SELECT COUNT(*) FROM task_call_invocations i JOIN worker_runs p ON p.id=i.parent_run_id "
                         "WHERE i.status='needs_review' AND p.status!='paused'"),
                  0);
        // Every called run ended, and only a parent held by its reviewed call keeps an attempt open.
        EXPECT_EQ(number("SELECT COUNT(*) FROM worker_runs WHERE execution_mode='call_task' AND status NOT IN "
                         "('completed','failed','cancelled')"),
                  0);
        EXPECT_EQ(number("SELECT COUNT(*) FROM worker_step_attempts a WHERE a.status='running' AND NOT EXISTS(SELECT 1 "
                         "FROM task_call_invocations i WHERE i.parent_step_run_id=a.worker_step_run_id AND "
                         "i.status='needs_review')"),
                  0);
        // A settled call gave its parent step the child's result.
        EXPECT_EQ(number("SELECT COUNT(*) FROM task_call_invocations i JOIN worker_step_runs s ON "
                         "s.id=i.parent_step_run_id WHERE i.status='completed' AND s.status!='completed'"),
                  0);
        // Every attempt of a call tree was charged to its root.
        EXPECT_EQ(number("SELECT COUNT(*) FROM worker_step_attempts a JOIN task_call_invocations i ON "
                         "a.worker_run_id IN (i.parent_run_id, i.child_run_id) WHERE NOT EXISTS(SELECT 1 FROM "
                         "task_call_action_charges c WHERE c.step_run_id=a.worker_step_run_id AND "
                         "c.attempt_number=a.attempt_number)"),
                  0);
    }
};

TEST_F(TaskCallFaults, KilledCallsAreRecoveredAtEveryPointWithoutLosingCommittedSteps) {
    int kills = 0;
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        // Each tree passes about twenty points (the call's admission and opening, the
        // child's steps and settlement, the parent's next step and finish): each seed
        // stops at its own one.
        int point = static_cast<int>(seed);
        KillAt where = (random() % 2) ? KillAt::inside_commit : KillAt::between_statements;
        kills += run_child(point, where);

        std::string before = completed_steps();
        MUST(correct_wait_deadlines(db, store::now_ms()));
        MUST(recover_interrupted_runs(db, store::now_ms()));
        EXPECT_EQ(completed_steps(), before) << "recovery keeps and completes nothing of the steps";
        check_invariants();
        sql("UPDATE task_call_invocations SET status='cancelled' WHERE status IN ('active','paused','needs_review')");
        sql("UPDATE workers SET status='active'");
    }
    EXPECT_GE(kills, 30);
}

}  // namespace
}  // namespace tovik::runs
