// The task list, the start page and the activity feed through the dispatcher.

#include "workers/views/worker_list.h"

#include "workers/worker_test_support.h"

namespace tovik::workers {
namespace {

using testing::RunRow;
using testing::WorkerRow;

// Checks three read commands through the dispatcher: the task list, the activity feed and the
// start page that combines both with counts, results and a list of tasks to look after. Tests fill
// the store with rows whose times are picked so that a wrong sort or a wrong newest row changes
// the answer. Answers are mostly compared as parsed values; the recovery list is also compared as
// text, since parsed objects compare equal whatever order their keys were written in. The last two
// tests cover a store without rows and one whose file is gone.
class WorkerListCommands : public testing::WorkerStore {};

TEST_F(WorkerListCommands, ListWorkersFiltersByTheStatusGiven) {
    add_worker({.id = "a", .status = "paused"});
    add_worker({.id = "b", .status = "active"});
    // A null status and a missing one both mean no filter.
    EXPECT_EQ(call("list_workers", R"({"status":null})").value.size(), 2u);
    EXPECT_EQ(call("list_workers").value.size(), 2u);
    auto paused = call("list_workers", R"({"status":"paused"})");
    ASSERT_EQ(paused.value.size(), 1u);
    EXPECT_EQ(paused.value[0]["id"], "a");
    EXPECT_EQ(call("list_workers", R"({"status":3})").error,
              "invalid args `status` for command `list_workers`: invalid type: integer `3`, expected a string");
}

TEST_F(WorkerListCommands, ActivityLimitIsClampedAndNamesLiveWorkers) {
    add_worker({.id = "w1", .name = "Scout"});
    // Only e0 belongs to a worker. Newest first puts e2 at index 0, without a worker name, and e0
    // at index 2.
    for (int i = 0; i < 3; ++i)
        add_activity("e" + std::to_string(i), i == 0 ? std::optional<std::string>("w1") : std::nullopt, "note",
                     "Hello", 100 + i, R"({"b":1})");
    auto all = call("list_activity_events");
    ASSERT_EQ(all.value.size(), 3u);
    EXPECT_EQ(all.value[0]["id"], "e2");
    EXPECT_TRUE(all.value[0]["workerName"].is_null());
    EXPECT_EQ(all.value[2]["workerName"], "Scout");
    // The metadata stays a string with the stored text; it is not unfolded into an object.
    EXPECT_EQ(all.value[2]["metadataJson"], R"({"b":1})");
    // Zero and negative limits are raised to 1, so they give the newest event and neither an empty
    // list nor an error.
    EXPECT_EQ(call("list_activity_events", R"({"limit":0})").value.size(), 1u);
    EXPECT_EQ(call("list_activity_events", R"({"limit":-4})").value.size(), 1u);
    EXPECT_EQ(call("list_activity_events", R"({"limit":2})").value.size(), 2u);
    // A limit left out becomes 250, and one above 500 is lowered to 500.
    EXPECT_EQ(activity_limit(std::nullopt), 250);
    EXPECT_EQ(activity_limit(10'000), 500);
    EXPECT_EQ(call("list_activity_events", R"({"limit":"x"})").error,
              "invalid args `limit` for command `list_activity_events`: invalid type: string \"x\", expected i64");
}

TEST_F(WorkerListCommands, OverviewCountsAndReviewsTasksThatNeedAttention) {
    add_worker({.id = "active", .status = "active"});
    add_worker({.id = "running", .status = "running"});
    // The two failed workers have the latest updates, 50 and 40, yet must come after those that
    // need attention, so status has to outweigh time in the recovery order.
    add_worker({.id = "failed-no-run", .status = "failed", .updated_at = 50});
    add_worker({.id = "failed-run", .status = "failed", .updated_at = 40});
    // The newest run is the latest start, and among runs that started together the
    // greatest id.
    add_run({.id = "f0", .worker_id = "failed-run", .status = "failed", .started_at = 9, .error_summary = "Old"});
    add_run({.id = "f1", .worker_id = "failed-run", .status = "failed", .started_at = 10, .error_summary = "Tied"});
    add_run({.id = "f2", .worker_id = "failed-run", .status = "failed", .started_at = 10, .error_summary = "Boom"});
    add_worker({.id = "labelled", .status = "needs_attention", .updated_at = 30});
    // Has a failed step label but no error summary, so its review names the step and falls back to
    // the general message.
    add_run({.id = "l1", .worker_id = "labelled", .status = "failed", .started_at = 5, .failed_step_label = "Open"});
    add_worker({.id = "schedule", .status = "needs_attention", .schedule_type = "recurrence", .updated_at = 20});
    add_activity("s1", "schedule", "schedule_needs_review", "Review the schedule.", 100);
    add_worker({.id = "schedule-newer", .status = "needs_attention", .schedule_type = "recurrence", .updated_at = 10});
    add_activity("s2", "schedule-newer", "schedule_needs_review", "Review the schedule.", 100);
    // One event after the schedule review is enough to make this an ordinary review: the newest
    // activity decides, and 101 is later than 100.
    add_activity("s3", "schedule-newer", "worker_updated", "Worker definition updated.", 101);
    add_result("r1", "failed-run", "f1", 7);

    auto answer = call("get_tovik_overview");
    ASSERT_TRUE(answer.ok) << answer.error;
    const nlohmann::json& dashboard = answer.value;
    EXPECT_EQ(dashboard["activeCount"], 1);
    EXPECT_EQ(dashboard["runningCount"], 1);
    // Three workers that need attention and two that failed.
    EXPECT_EQ(dashboard["attentionCount"], 5);
    EXPECT_EQ(dashboard["acceptanceWorkspace"], false);
    EXPECT_EQ(dashboard["workers"].size(), 7u);
    EXPECT_EQ(dashboard["recentResults"].size(), 1u);
    EXPECT_EQ(dashboard["recentActivity"].size(), 3u);
    ASSERT_EQ(dashboard["recovery"].size(), 5u);
    // Within needs_attention the latest update leads: labelled at 30, schedule at 20,
    // schedule-newer at 10. The failed ones follow with 50 and 40.
    EXPECT_EQ(dashboard["recovery"][0], nlohmann::json::parse(R"({"message":"Open this task to review its next required action.",
        "runId":"l1","step":"Open","workerId":"labelled"})"));
    EXPECT_EQ(dashboard["recovery"][1],
              nlohmann::json::parse(R"({"kind":"schedule","message":"Review the schedule.","workerId":"schedule"})"));
    // This worker has no run at all, and the key is still present with null.
    EXPECT_EQ(dashboard["recovery"][2]["runId"], nullptr);
    EXPECT_EQ(dashboard["recovery"][2]["workerId"], "schedule-newer");
    EXPECT_EQ(dashboard["recovery"][3], nlohmann::json::parse(R"({"message":"Open this task to review its next required action.",
        "runId":null,"step":null,"workerId":"failed-no-run"})"));
    EXPECT_EQ(dashboard["recovery"][4],
              nlohmann::json::parse(R"({"message":"Boom","runId":"f2","step":null,"workerId":"failed-run"})"));
    // As the page receives them: a schedule review has no run keys, a run review writes
    // the ones it lacks as null, and each writes its keys in one order.
    const size_t recovery = answer.text.find(R"("recovery":)");
    // Must stop the test on failure, since substr throws when it is given npos as its start.
    ASSERT_NE(recovery, std::string::npos);
    // Cuts from the key to the first closing bracket that a comma follows, and the + 1 keeps the
    // bracket. This holds as long as no entry contains that pair of characters and another key
    // comes after the list.
    EXPECT_EQ(answer.text.substr(recovery, answer.text.find("],", recovery) + 1 - recovery),
              R"("recovery":[)"
              R"({"message":"Open this task to review its next required action.","runId":"l1","step":"Open","workerId":"labelled"},)"
              R"({"kind":"schedule","message":"Review the schedule.","workerId":"schedule"},)"
              R"({"message":"Open this task to review its next required action.","runId":null,"step":null,"workerId":"schedule-newer"},)"
              R"({"message":"Open this task to review its next required action.","runId":null,"step":null,"workerId":"failed-no-run"},)"
              R"({"message":"Boom","runId":"f2","step":null,"workerId":"failed-run"}])");
}

TEST_F(WorkerListCommands, AnEmptyStoreStillShowsResultsAndActivityLists) {
    auto answer = call("get_tovik_overview");
    ASSERT_TRUE(answer.ok) << answer.error;
    // Compares the whole object, so an extra key fails as much as a missing one, and empty lists
    // must be written as arrays, not null.
    EXPECT_EQ(answer.value, nlohmann::json::parse(R"({"websitePermissionIssues":[],"acceptanceWorkspace":false,
        "recovery":[],"workers":[],"recentResults":[],"recentActivity":[],"activeCount":0,"attentionCount":0,
        "runningCount":0})"));
}

TEST_F(WorkerListCommands, AStoreThatCannotBeOpenedAnswersItsText) {
    // The command has to open the store by its path for this to matter; with the file gone it must
    // report the failure and not create an empty store.
    std::filesystem::remove(path);
    auto answer = call("list_workers");
    EXPECT_FALSE(answer.ok);
    // Searches for SQLite's message inside the error, so text around it is allowed.
    EXPECT_NE(answer.error.find("unable to open database file"), std::string::npos) << answer.error;
}

}  // namespace
}  // namespace tovik::workers
