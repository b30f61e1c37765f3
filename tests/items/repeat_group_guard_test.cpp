// A run whose repeated group was stopped cannot be taken up again.

#include "items/live/repeat_group_guard.h"

#include "store/upgraded_database.h"

namespace tovik::items {
namespace {

class RepeatGroupGuard : public tovik::testing::UpgradedDatabaseTest {
protected:
    void SetUp() override {
        UpgradedDatabaseTest::SetUp();
        execute(R"sql(
INSERT INTO workers (id, name, purpose, status, schedule_type, schedule_config, created_at, updated_at)
    VALUES ('w1', 'Watcher', 'Finds things', 'active', 'manual', '{}', 1, 1);
INSERT INTO worker_runs (id, worker_id, status, started_at, trigger_type, execution_mode, created_at)
    VALUES ('r1', 'w1', 'failed', 1, 'manual', 'live', 1), ('r2', 'w1', 'failed', 1, 'manual', 'live', 1);
INSERT INTO worker_step_runs (id, worker_run_id, worker_step_id, position, status, started_at)
    VALUES ('g1', 'r1', 's1', 1, 'failed', 1), ('g2', 'r2', 's1', 1, 'failed', 1);
)sql");
    }

    void add_group(const std::string& parent_step_run_id, const std::string& run_id, const std::string& status) {
        execute("INSERT INTO repeat_item_runs (parent_step_run_id, worker_run_id, profile_id, attempt_number, "
                "config_json, item_count, failure_policy, status, created_at) VALUES ('" +
                parent_step_run_id + "', '" + run_id + "', 'p1', 1, '{}', 3, 'stop', '" + status + "', 1)");
    }
};

TEST_F(RepeatGroupGuard, OnlyAnAbortedGroupOfTheRunRefuses) {
    EXPECT_TRUE(check_repeat_group_not_stopped(db, "r1")) << "a run without groups";
    add_group("g2", "r2", "aborted");
    EXPECT_TRUE(check_repeat_group_not_stopped(db, "r1")) << "another run's group";
    for (const char* status : {"active", "completed", "cancelled"}) {
        SCOPED_TRACE(status);
        execute("DELETE FROM repeat_item_runs WHERE worker_run_id='r1'");
        add_group("g1", "r1", status);
        EXPECT_TRUE(check_repeat_group_not_stopped(db, "r1"));
    }
    execute("UPDATE repeat_item_runs SET status='aborted' WHERE worker_run_id='r1'");
    auto refused = check_repeat_group_not_stopped(db, "r1");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "This repeated group was stopped by its saved failure policy. Review the task and start a new run.");
}

}  // namespace
}  // namespace tovik::items
