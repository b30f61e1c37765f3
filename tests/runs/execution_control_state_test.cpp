// The control state of a run's owner: a browser profile's runtime row or a local session.

#include "runs/control/execution_control_state.h"

#include "workers/worker_test_support.h"

namespace tovik::runs {
namespace {

// Seeds two running runs, one owned through the runtime row of profile p1 and one through a local
// session, both paused, so a test can write to one owner and see whether the other table moved. An
// update names its owner by runtime id and run id together and answers the number of rows it
// changed, so a refusal shows as 0 and not as an error. The two state readers select without a
// WHERE clause, which holds because the fixture puts one row in each table.
class ExecutionControlState : public workers::testing::WorkerStore {
protected:
    void SetUp() override {
        add_worker({.id = "w1"});
        add_worker({.id = "w2"});
        add_profile("p1");
        add_run({.id = "browser-run", .worker_id = "w1", .status = "running"});
        add_runtime("p1", "w1", "browser-run", "paused");
        add_run({.id = "local-run", .worker_id = "w2", .status = "running"});
        sql("INSERT INTO local_execution_sessions (run_id, runtime_id, worker_id, control_state, updated_at) "
            "VALUES ('local-run', 'local-run:local-run', 'w2', 'paused', 1)");
    }

    std::string browser_state() { return text("SELECT control_state FROM browser_runtime_state"); }
    std::string local_state() { return text("SELECT control_state FROM local_execution_sessions"); }
};

TEST_F(ExecutionControlState, OnlyARunsOwnLocalSessionIsLocal) {
    EXPECT_TRUE(MUST(run_owns_execution_session(db, "local-run:local-run", "local-run")));
    EXPECT_FALSE(MUST(run_owns_execution_session(db, "p1", "browser-run")));
    // The session exists but belongs to local-run, so the runtime id alone is not enough to make a
    // run local.
    EXPECT_FALSE(MUST(run_owns_execution_session(db, "local-run:local-run", "browser-run")));
}

TEST_F(ExecutionControlState, EachKindOfOwnerIsWrittenInItsOwnTable) {
    EXPECT_EQ(MUST(update_execution_control_state(db, "p1", "browser-run", "running", 50, std::nullopt)), 1);
    EXPECT_EQ(browser_state(), "running");
    EXPECT_EQ(number("SELECT updated_at FROM browser_runtime_state"), 50);
    EXPECT_EQ(local_state(), "paused");

    EXPECT_EQ(MUST(update_execution_control_state(db, "local-run:local-run", "local-run", "running", 60,
                                                  std::nullopt)),
              1);
    EXPECT_EQ(local_state(), "running");
    EXPECT_EQ(number("SELECT updated_at FROM local_execution_sessions"), 60);
}

TEST_F(ExecutionControlState, AnExpectedStateMakesItACompareAndSet) {
    // The row is paused, so expecting waiting_for_page matches nothing: the count is 0, and
    // updated_at keeps its seeded 1 along with the state.
    EXPECT_EQ(MUST(update_execution_control_state(db, "p1", "browser-run", "running", 50, "waiting_for_page")), 0);
    EXPECT_EQ(browser_state(), "paused");
    EXPECT_EQ(number("SELECT updated_at FROM browser_runtime_state"), 1);
    EXPECT_EQ(MUST(update_execution_control_state(db, "p1", "browser-run", "running", 50, "paused")), 1);
    EXPECT_EQ(browser_state(), "running");
}

TEST_F(ExecutionControlState, AnOwnerThatNoLongerMatchesItsRunIsLeftAlone) {
    struct Case {
        const char* name;
        const char* runtime_id;
        const char* run_id;
    };
    // This run has the same worker as the runtime row of p1, so in the first case only the run id
    // can cause the refusal.
    add_run({.id = "other-run", .worker_id = "w1", .status = "running"});
    for (const Case& c : {Case{"another run in the profile", "p1", "other-run"},
                          Case{"an unknown profile", "p2", "browser-run"},
                          Case{"another run's session", "local-run:local-run", "other-run"}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MUST(update_execution_control_state(db, c.runtime_id, c.run_id, "running", 50, std::nullopt)), 0);
    }
    // A runtime row whose worker is not the run's worker refuses the write.
    sql("UPDATE browser_runtime_state SET worker_id='w2'");
    // The same call changes one row while the workers agree, so the 0 here comes from the worker
    // alone.
    EXPECT_EQ(MUST(update_execution_control_state(db, "p1", "browser-run", "running", 50, std::nullopt)), 0);
    EXPECT_EQ(browser_state(), "paused");
    EXPECT_EQ(local_state(), "paused");
}

}  // namespace
}  // namespace tovik::runs
