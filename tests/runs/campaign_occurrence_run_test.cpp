// A campaign occurrence run: the run row it leaves, the worker's own next run kept across
// the run, the newest run of an occurrence, and each refusal.

#include "scheduler_test_support.h"

#include <nlohmann/json.hpp>

#include "runs/start/campaign_occurrence_run.h"
#include "store/time_and_ids/clock.h"

namespace tovik::runs {
namespace {

// Calls start_campaign_occurrence_run on the test store and reads back what it left in worker_runs
// and workers. The fixture fixes the occurrence, the assignment and the input, so the tests vary
// only the worker and the planned time and compare with plain literals. A run that starts is
// brought to "completed" through settled_run before its final rows are checked, and this holds
// even where the start itself answered an error.
class CampaignOccurrenceRun : public testing::SchedulerStore {
protected:
    // An active worker whose two local steps need no browser.
    void add_local_task(const std::string& id, std::optional<std::int64_t> next_run_at) {
        add_worker({.id = id,
                    .status = "active",
                    .schedule_type = "daily",
                    .schedule_config = R"({"timezone":"UTC","time":"00:00"})",
                    .next_run_at = next_run_at});
        add_step(id + "-items", id, 0, "create_items", R"({"items":[{"title":"B"},{"title":"A"}]})");
        add_step(id + "-limit", id, 1, "limit_items", R"({"maximum":1})");
    }

    Result<std::string> start(std::string_view worker_id, std::optional<std::int64_t> planned_for = std::nullopt) {
        return start_campaign_occurrence_run(app, worker_id, "occurrence-1", "assignment-1", input, planned_for);
    }

    // nlohmann::json keeps object keys sorted, so this is stored as campaignId, count, topic
    // whatever order is written here. The expected campaign_input_json text relies on that.
    nlohmann::json input = {{"topic", "Spring sale"}, {"campaignId", "campaign-1"}, {"count", 2}};
    std::int64_t wall = store::now_ms();
};

TEST_F(CampaignOccurrenceRun, TheRunCarriesTheOccurrenceAndTheWorkerGetsItsNextRunBackExactly) {
    // The worker's next run passes while the campaign run goes on.
    const std::int64_t next_run = wall - 60'000;
    add_local_task("w1", next_run);
    auto run_id = start("w1", wall + 5);
    ASSERT_TRUE(run_id) << run_id.error();
    ASSERT_EQ(settled_run(), "completed");
    EXPECT_EQ(text("SELECT id FROM worker_runs"), *run_id);
    EXPECT_EQ(rows("SELECT trigger_type||' '||execution_mode||' '||campaign_occurrence_id||' '||"
                   "campaign_assignment_id||' '||campaign_input_json AS line FROM worker_runs"),
              R"(campaign campaign occurrence-1 assignment-1 {"campaignId":"campaign-1","count":2,"topic":"Spring sale"})");
    // Two times are kept apart: scheduled_for takes the planned time, wall + 5, while
    // campaign_preserved_next_run_at holds the worker's own, wall - 60000.
    EXPECT_EQ(number("SELECT scheduled_for FROM worker_runs"), wall + 5);
    EXPECT_EQ(number("SELECT campaign_preserved_next_run_at FROM worker_runs"), next_run);
    EXPECT_EQ(text("SELECT status FROM workers"), "active");
    // The value is already a minute in the past, so a next run worked out afresh from the daily
    // schedule would not match.
    EXPECT_EQ(number("SELECT next_run_at FROM workers"), next_run);
}

TEST_F(CampaignOccurrenceRun, AWorkerWithoutANextRunKeepsNone) {
    add_local_task("w1", std::nullopt);
    ASSERT_TRUE(start("w1"));
    ASSERT_EQ(settled_run(), "completed");
    EXPECT_EQ(number("SELECT COUNT(*) FROM worker_runs WHERE scheduled_for IS NULL AND "
                     "campaign_preserved_next_run_at IS NULL"),
              1);
    EXPECT_EQ(number("SELECT COUNT(*) FROM workers WHERE status='active' AND next_run_at IS NULL"), 1);
}

TEST_F(CampaignOccurrenceRun, TheNewestRunOfTheOccurrenceAndAssignmentIsAnswered) {
    add_local_task("w1", std::nullopt);
    add_run({.id = "earlier", .worker_id = "w1"});
    // The update has no WHERE, so it must come before start, while "earlier" is the only run. Both
    // runs then share occurrence and assignment and differ by age: 1000 against the current clock.
    sql("UPDATE worker_runs SET campaign_occurrence_id='occurrence-1', campaign_assignment_id='assignment-1', "
        "created_at=1000");
    auto run_id = start("w1");
    ASSERT_TRUE(run_id) << run_id.error();
    ASSERT_EQ(settled_run(), "completed");
    EXPECT_NE(*run_id, "earlier");
    EXPECT_EQ(text("SELECT id FROM worker_runs ORDER BY created_at DESC LIMIT 1"), *run_id);
}

TEST_F(CampaignOccurrenceRun, RefusalsCreateNoRun) {
    add_local_task("busy", std::nullopt);
    add_run({.id = "live", .worker_id = "busy", .status = "running"});
    struct Row {
        const char* worker_id;
        const char* error;
    };
    for (const Row& row : {Row{"busy", "This worker already has a live run."}, Row{"nobody", "Task not found"}}) {
        SCOPED_TRACE(row.worker_id);
        auto started = start(row.worker_id);
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error(), row.error);
    }
    EXPECT_EQ(rows("SELECT id AS line FROM worker_runs"), "live");
}

TEST_F(CampaignOccurrenceRun, ARunThatCannotBeFoundAfterItsStartIsReportedAndStaysStarted) {
    add_local_task("w1", std::nullopt);
    // Clearing the assignment in the same insert makes a later search by occurrence and assignment
    // come back empty, although the run row exists and goes on to complete.
    sql("CREATE TRIGGER lose_assignment AFTER INSERT ON worker_runs BEGIN "
        "UPDATE worker_runs SET campaign_assignment_id=NULL WHERE id=NEW.id; END");
    auto started = start("w1");
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), "The Campaign Task started without a durable run record");
    EXPECT_EQ(settled_run(), "completed");
}

}  // namespace
}  // namespace tovik::runs
