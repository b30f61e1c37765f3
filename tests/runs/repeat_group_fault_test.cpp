// Killing the process while a browser-free run works through a repeated group, at seeded
// points between the engine's writes and inside its commits (the group's start and its
// checkpoints among them), then starting again: the run is completed or failed, its
// committed item results stay, and a failed run retried from where it stopped finishes the
// group with every item.

#include "kill_points.h"
#include "runs/recovery/interrupted_run_recovery.h"
#include "runs/advance/live_run_advance.h"
#include "runs/local/local_run_control.h"
#include "runs/local/local_run_start.h"
#include "run_test_support.h"
#include "store/sqlite/connection.h"
#include "workers/plans/plan_run_check.h"
#include "workers/definition/worker_queries.h"

namespace tovik::runs {
namespace {

using testing::KillAt;

class RepeatGroupFaults : public testing::RunStore {
protected:
    void SetUp() override {
        add_worker({.id = "w1", .name = "Lister", .status = "active"});
        add_step("s-items", "w1", 0, "create_items", R"({"items":[{"url":"a","n":3},{"url":"b","n":1},{"url":"c","n":2}]})");
        add_step("s-group", "w1", 1, "repeat_items",
                 R"({"bodySteps":[{"id":"one","stepType":"limit_items","label":"Keep one","config":{"maximum":1},)"
                 R"("incoming":[{"fromStepId":"$item","inputKey":"items","outputKey":"items"}]},)"
                 R"({"id":"order","stepType":"sort_items","label":"Order","config":{"field":"n"},)"
                 R"("incoming":[{"fromStepId":"one","inputKey":"items","outputKey":"items"}]}]})");
        add_step("s-after", "w1", 2, "sort_items", R"({"field":"n"})");
    }

    // Starts one run and drives it on this thread, in a child that dies at the chosen point;
    // answers whether it was killed.
    bool run_child(int point, KillAt where) {
        platform::shell::AppHandle handle = app();
        return testing::run_killed_child(point, where, [handle] {
            auto connection = MUST(store::open_database());
            auto steps = MUST(workers::load_worker_steps(connection, "w1"));
            auto plan = MUST(workers::verify_active_plan_for_run(connection, "w1", steps));
            LiveRunRequest request;
            request.worker_id = "w1";
            auto started = start_local_run(connection, plan, steps, request);
            if (started)
                (void)advance_live_run(handle, started->runtime_id, started->run_id);
        });
    }

    std::string completed_steps() {
        return rows("SELECT id||' '||COALESCE(output_json,'-') AS line FROM worker_step_runs WHERE status='completed' "
                    "AND id NOT IN (SELECT parent_step_run_id FROM repeat_item_runs) ORDER BY id");
    }

    std::string latest_run() { return text("SELECT id FROM worker_runs ORDER BY started_at DESC, id DESC LIMIT 1"); }

    // A failed run is retried as the user would, and driven on.
    void retry_failed_run(const std::string& run) {
        auto retried = MUST(control_local_run_in_transaction(db, run, "retry"));
        ASSERT_EQ(retried.advance, RunAdvance::now);
        auto advanced = advance_live_run(app(), retried.run.runtime_id, run);
        ASSERT_TRUE(advanced) << advanced.error();
    }

    void check_recovered(const std::string& run) {
        EXPECT_EQ(number("SELECT COUNT(*) FROM worker_runs WHERE status NOT IN ('completed','failed')"), 0);
        EXPECT_EQ(number("SELECT COUNT(*) FROM worker_step_runs WHERE status IN ('running','waiting')"), 0);
        EXPECT_EQ(number("SELECT COUNT(*) FROM worker_step_attempts WHERE status='running'"), 0);
        EXPECT_EQ(number("SELECT COUNT(*) FROM local_execution_sessions WHERE control_state NOT IN "
                         "('idle','needs_attention')"),
                  0);
        // A group never runs two iterations at once, nor one that is not its current one.
        EXPECT_EQ(number("SELECT COUNT(*) FROM repeat_item_iterations i JOIN repeat_item_runs l ON "
                         "l.parent_step_run_id=i.parent_step_run_id WHERE i.status='running' AND "
                         "i.iteration_index!=l.current_iteration"),
                  0);
        EXPECT_EQ(number("SELECT COUNT(*) FROM worker_runs r WHERE r.id=?1 AND r.status='completed' AND EXISTS(SELECT "
                         "1 FROM repeat_item_runs l WHERE l.worker_run_id=r.id AND l.status!='completed')",
                         run),
                  0);
    }

    void check_finished(const std::string& run) {
        EXPECT_EQ(text("SELECT status FROM worker_runs WHERE id=?1", run), "completed");
        EXPECT_EQ(text("SELECT status||' '||item_count FROM repeat_item_runs WHERE worker_run_id=?1", run),
                  "completed 3");
        EXPECT_EQ(rows("SELECT i.status AS line FROM repeat_item_iterations i JOIN repeat_item_runs l ON "
                       "l.parent_step_run_id=i.parent_step_run_id WHERE l.worker_run_id='" + run +
                       "' ORDER BY iteration_index"),
                  "completed | completed | completed");
        EXPECT_EQ(text("SELECT json_extract(s.output_json,'$.items') FROM worker_step_runs s WHERE s.worker_run_id=?1 "
                       "AND s.worker_step_id='s-after'",
                       run),
                  R"([{"n":1,"url":"b"},{"n":2,"url":"c"},{"n":3,"url":"a"}])");
    }
};

TEST_F(RepeatGroupFaults, AKilledGroupIsRecoveredAndFinishesEveryItemWhenRetried) {
    int kills = 0;
    int retried = 0;
    for (int seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // A run of this task passes about thirty points: each seed stops at its own one, once
        // between statements and once inside the commit that follows it.
        int point = (seed + 1) / 2;
        KillAt where = seed % 2 ? KillAt::between_statements : KillAt::inside_commit;
        bool killed = run_child(point, where);
        kills += killed;

        std::string before = completed_steps();
        MUST(correct_wait_deadlines(db, store::now_ms()));
        MUST(recover_interrupted_runs(db, store::now_ms()));
        EXPECT_EQ(completed_steps(), before) << "recovery keeps and completes nothing of the steps";
        std::string run = latest_run();
        if (run == "no row")
            continue;
        check_recovered(run);
        if (text("SELECT status FROM worker_runs WHERE id=?1", run) == "failed") {
            ++retried;
            retry_failed_run(run);
        }
        check_finished(run);
        sql("UPDATE workers SET status='active'");
    }
    EXPECT_GE(kills, 50);
    EXPECT_GE(retried, 40);
}

}  // namespace
}  // namespace tovik::runs
