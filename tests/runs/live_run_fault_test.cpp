// Killing the process while browser-free live runs are driven, at seeded points between
// the engine's writes and inside its commits, then starting again: every run ends
// completed or failed with its owner no longer running, committed step results stay, and
// no attempt stays open on an ended run.

#include <random>

#include "kill_points.h"
#include "runs/recovery/interrupted_run_recovery.h"
#include "runs/advance/live_run_advance.h"
#include "runs/local/local_run_start.h"
#include "run_test_support.h"
#include "store/sqlite/connection.h"
#include "workers/plans/plan_run_check.h"
#include "workers/definition/worker_queries.h"

namespace tovik::runs {
namespace {

using testing::KillAt;

constexpr int k_steps_per_run = 4;

class LiveRunFaults : public testing::RunStore {
protected:
    void SetUp() override {
        for (const char* worker : {"w1", "w2"}) {
            add_worker({.id = worker, .name = worker, .status = "active", .next_run_at = 5000});
            add_step(std::string(worker) + "-items", worker, 0, "create_items", R"({"items":[{"title":"A"},{"title":"B"}]})");
            for (int i = 1; i < k_steps_per_run; ++i)
                add_step(std::string(worker) + "-keep" + std::to_string(i), worker, i, "limit_items",
                         R"({"maximum":1})");
        }
    }

    // Starts and drives three rounds of runs of both workers, on this thread, in a child
    // that dies at the chosen point; answers whether it was killed.
    bool run_child(int point, KillAt where) {
        platform::shell::AppHandle handle = app();
        return testing::run_killed_child(point, where, [handle] {
            for (int round = 0; round < 3; ++round)
                for (const char* worker : {"w1", "w2"}) {
                    auto connection = MUST(store::open_database());
                    auto steps = MUST(workers::load_worker_steps(connection, worker));
                    auto plan = MUST(workers::verify_active_plan_for_run(connection, worker, steps));
                    LiveRunRequest request;
                    request.worker_id = worker;
                    auto started = start_local_run(connection, plan, steps, request);
                    if (started)
                        (void)advance_live_run(handle, started->runtime_id, started->run_id);
                }
        });
    }

    std::string completed_steps() {
        return rows("SELECT id||' '||status||' '||COALESCE(output_json,'-') AS line FROM worker_step_runs "
                    "WHERE status='completed' ORDER BY id");
    }

    void check_invariants() {
        EXPECT_EQ(number("SELECT COUNT(*) FROM worker_runs WHERE status NOT IN ('completed','failed')"), 0);
        EXPECT_EQ(number("SELECT COUNT(*) FROM worker_step_runs WHERE status IN ('running','waiting')"), 0);
        // Later steps of a failed run stay queued: retrying the run takes them up again.
        EXPECT_EQ(number("SELECT COUNT(*) FROM worker_step_runs s JOIN worker_runs r ON r.id=s.worker_run_id WHERE "
                         "s.status='queued' AND r.status!='failed'"),
                  0);
        // The attempt trigger and the recovery agree: no attempt stays open on an ended run.
        EXPECT_EQ(number("SELECT COUNT(*) FROM worker_step_attempts WHERE status='running'"), 0);
        // Every run got its owner with it, and no owner still runs.
        EXPECT_EQ(number("SELECT COUNT(*) FROM worker_runs r WHERE NOT EXISTS(SELECT 1 FROM local_execution_sessions "
                         "s WHERE s.run_id=r.id)"),
                  0);
        EXPECT_EQ(number("SELECT COUNT(*) FROM local_execution_sessions WHERE control_state NOT IN "
                         "('idle','needs_attention')"),
                  0);
        EXPECT_EQ(number("SELECT COUNT(*) FROM workers WHERE status='running'"), 0);
        // A completed run completed every step, and its owner is idle.
        EXPECT_EQ(number("SELECT COUNT(*) FROM worker_runs r JOIN local_execution_sessions s ON s.run_id=r.id WHERE "
                         "r.status='completed' AND (s.control_state!='idle' OR (SELECT COUNT(*) FROM worker_step_runs "
                         "c WHERE c.worker_run_id=r.id AND c.status='completed')!=" +
                         std::to_string(k_steps_per_run) + ")"),
                  0);
    }
};

TEST_F(LiveRunFaults, KilledLiveRunsAreRecoveredAtEveryPointWithoutLosingCommittedSteps) {
    int kills = 0;
    for (unsigned seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        // Six runs of four steps pass sixty points (start, an admission with two points and
        // a completion per step, the finish): each seed stops at its own one.
        int point = static_cast<int>(seed);
        KillAt where = (random() % 2) ? KillAt::inside_commit : KillAt::between_statements;
        kills += run_child(point, where);

        std::string before = completed_steps();
        MUST(correct_wait_deadlines(db, store::now_ms()));
        MUST(recover_interrupted_runs(db, store::now_ms()));
        EXPECT_EQ(completed_steps(), before) << "recovery keeps and completes nothing of the steps";
        check_invariants();
        sql("UPDATE workers SET status='active'");
    }
    EXPECT_GE(kills, 50);
}

}  // namespace
}  // namespace tovik::runs
