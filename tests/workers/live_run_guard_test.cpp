// One live run per worker and per website session.

#include "workers/definition/live_run_guard.h"

#include "workers/worker_test_support.h"

namespace tovik::workers {
namespace {

using testing::RunRow;

class LiveRunGuard : public testing::WorkerStore {
protected:
    // Folds both results into one string, `free` or the refusal sentence, so a test compares a
    // single value. Leaving out the profile checks the worker alone.
    std::string outcome(std::string_view worker_id, std::optional<std::string_view> profile = std::nullopt) {
        auto result = ensure_worker_free_to_run(db, worker_id, profile);
        return result ? "free" : result.error();
    }
};

TEST_F(LiveRunGuard, EachLiveStatusHoldsTheWorker) {
    add_worker({.id = "w1"});
    EXPECT_EQ(outcome("w1"), "free");
    // A queued run does not hold the worker, just like the finished ones. These rows stay in the
    // store through the second loop.
    for (const char* status : {"completed", "failed", "cancelled", "queued"}) {
        add_run({.id = std::string("done-") + status, .worker_id = "w1", .status = status});
        EXPECT_EQ(outcome("w1"), "free") << status;
    }
    for (const char* status : {"running", "paused", "waiting", "approval_required"}) {
        // The id `live` is used again for each status, so the row of the previous round has to go
        // first.
        sql("DELETE FROM worker_runs WHERE id='live'");
        add_run({.id = "live", .worker_id = "w1", .status = status});
        EXPECT_EQ(outcome("w1"), "This worker already has a live run.") << status;
    }
}

TEST_F(LiveRunGuard, AWebsiteSessionServesOneLiveRun) {
    add_worker({.id = "w1"});
    add_worker({.id = "w2", .name = "Weekly prices"});
    add_profile("p1");
    add_run({.id = "theirs", .worker_id = "w2", .status = "paused"});
    // Ties the session of `p1` to the other worker's paused run.
    add_runtime("p1", "w2", "theirs");
    EXPECT_EQ(outcome("w1"), "free") << "without a profile the sessions are not read";
    // The sentence as it stands, then the task that holds the session.
    EXPECT_EQ(outcome("w1", "p1"),
              "This website session is already being used by another worker. The task “Weekly prices” is using it.");
    EXPECT_EQ(outcome("w1", "p2"), "free");
    // The runtime row is still there. The session becomes free because the run it names is no
    // longer live.
    sql("UPDATE worker_runs SET status='completed'");
    EXPECT_EQ(outcome("w1", "p1"), "free");
}

}  // namespace
}  // namespace tovik::workers
