// Killing the process in the middle of runs, at seeded points between the engine's writes
// and inside its commits, then starting again: the start-up repairs leave every run
// finished, keep every committed row, and leave no run or worker 'running' without a
// process behind it.

#include <random>

#include "kill_points.h"
#include "runs/start/deterministic_run.h"
#include "runs/recovery/interrupted_run_recovery.h"
#include "run_test_support.h"

namespace tovik::runs {
namespace {

using testing::KillAt;

class RunFaults : public testing::RunStore {
protected:
    void SetUp() override {
        for (const char* worker : {"w1", "w2"}) {
            add_worker({.id = worker, .name = worker, .status = "active", .next_run_at = 5000});
            add_step(std::string(worker) + "-items", worker, 0, "create_items", R"({"items":[{"title":"One"}]})");
            add_step(std::string(worker) + "-save", worker, 1, "save_result", R"({"title":"Kept"})");
            add_step(std::string(worker) + "-again", worker, 2, "save_result", R"({"title":"Kept too"})");
        }
    }

    // Runs both workers three times in a child process that dies at the chosen point; answers
    // whether the child was killed (false when the runs ended before the point).
    bool run_child(int point, KillAt where) {
        return testing::run_killed_child(point, where, [] {
            for (int round = 0; round < 3; ++round)
                for (const char* worker : {"w1", "w2"})
                    (void)run_worker(worker);
        });
    }

    // Every committed row as one text: what recovery may complete but never remove.
    std::string committed() {
        return rows("SELECT id||' '||worker_run_id||' '||status AS line FROM worker_step_runs "
                    "WHERE status='completed' ORDER BY id") +
               " / " + rows("SELECT id AS line FROM worker_results ORDER BY id") + " / " +
               rows("SELECT id||' '||status AS line FROM worker_runs WHERE status IN ('completed','failed') "
                    "ORDER BY id");
    }

    void check_invariants() {
        // Every run ended; validation runs cannot be resumed, so none may be left open.
        EXPECT_EQ(number("SELECT COUNT(*) FROM worker_runs WHERE status NOT IN ('completed','failed')"), 0);
        EXPECT_EQ(number("SELECT COUNT(*) FROM worker_step_runs WHERE status IN ('running','queued')"), 0);
        EXPECT_EQ(number("SELECT COUNT(*) FROM worker_step_attempts a JOIN worker_runs r ON r.id=a.worker_run_id "
                         "WHERE a.status='running' AND r.status IN ('completed','failed')"),
                  0);
        EXPECT_EQ(number("SELECT COUNT(*) FROM workers w WHERE status='running' AND NOT EXISTS(SELECT 1 FROM "
                         "worker_runs r WHERE r.worker_id=w.id AND r.status IN ('running','paused','waiting'))"),
                  0);
        // A saved result exists exactly for each completed save step: written together.
        EXPECT_EQ(number("SELECT COUNT(*) FROM worker_step_runs WHERE status='completed' AND "
                         "step_type_snapshot='save_result'"),
                  number("SELECT COUNT(*) FROM worker_results"));
        // A completed run has every enabled step completed.
        EXPECT_EQ(number("SELECT COUNT(*) FROM worker_runs r WHERE status='completed' AND "
                         "(SELECT COUNT(*) FROM worker_step_runs s WHERE s.worker_run_id=r.id AND "
                         "s.status='completed')!=3"),
                  0);
    }
};

TEST_F(RunFaults, KilledRunsAreRecoveredAtEveryPointWithoutLosingCommittedRows) {
    int kills = 0;
    for (unsigned seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        // Six runs of three steps pass sixty points: each seed stops at its own one.
        int point = static_cast<int>(seed);
        KillAt where = (random() % 2) ? KillAt::inside_commit : KillAt::between_statements;
        bool killed = run_child(point, where);
        kills += killed;

        std::string before = committed();
        MUST(correct_wait_deadlines(db, store::now_ms()));
        MUST(recover_interrupted_runs(db, store::now_ms()));
        // Recovery fails open runs; it removes nothing that was committed and completes
        // nothing that was not.
        std::string after = committed();
        EXPECT_EQ(after.substr(0, after.find(" / ")), before.substr(0, before.find(" / ")));
        EXPECT_EQ(number("SELECT COUNT(*) FROM worker_results"),
                  number("SELECT COUNT(*) FROM worker_step_runs WHERE status='completed' AND "
                         "step_type_snapshot='save_result'"));
        check_invariants();
        // The next start finds the workers free to run again.
        sql("UPDATE workers SET status='active'");
    }
    EXPECT_GE(kills, 50);
}

}  // namespace
}  // namespace tovik::runs
