// The worker summary as every list reads it (its live run, results and schedule delay),
// its order and filter, and the small worker lookups.

#include "workers/definition/worker_queries.h"

#include "records/engine/json_forms.h"
#include "workers/worker_test_support.h"

namespace tovik::workers {
namespace {

using testing::RunRow;
using testing::WorkerRow;

// Reads worker summaries in two ways, as part of the whole list and singly by id, and checks what
// they derive from runs, results, runtime rows and schedule retries. Nearly all of this goes
// through summary(), which compares the written text of both reads, so a test of one derived value
// also shows that the two queries agree. Tests change one row at a time and read the summary
// again, which means later checks in a test build on the state left by earlier ones. The small
// lookups and the lists of known words are covered at the end.
class WorkerSummaries : public testing::WorkerStore {
protected:
    // The worker as the list shows it; its read by id must show the very same record.
    records::Worker summary(const std::string& id) {
        std::optional<records::Worker> worker;
        for (records::Worker& listed : MUST(query_worker_summaries(db, std::nullopt)))
            if (listed.id == id)
                worker = std::move(listed);
        EXPECT_TRUE(worker.has_value());
        auto by_id = MUST(query_worker_summary(db, id));
        EXPECT_TRUE(by_id.has_value());
        // Both must be present before they are dereferenced; a missing one has already been
        // recorded as a failure above.
        if (worker && by_id) {
            EXPECT_EQ(records::write_text(*by_id), records::write_text(*worker));
        }
        // Falls back to an empty record, so a failed lookup shows up as failed checks and not as a
        // read of an empty optional.
        return worker.value_or(records::Worker{});
    }
};

TEST_F(WorkerSummaries, ABareWorkerHasEveryKeyWithItsEmptyValues) {
    // The broken schedule text must come through untouched: building a summary does not depend on
    // parsing it.
    add_worker({.id = "w1", .schedule_config = "{not json"});
    nlohmann::json value = records::to_value(summary("w1"));
    EXPECT_EQ(value.size(), 17u);
    EXPECT_EQ(value["recentResultCount"], 0);
    EXPECT_TRUE(value["currentRun"].is_null());
    EXPECT_TRUE(value["scheduleDelay"].is_null());
    EXPECT_EQ(value["scheduleConfig"], "{not json");
    // The parsed value cannot show the order in which keys were written, so the first 46
    // characters of the text are compared, up to and including the third key.
    EXPECT_EQ(records::write_text(summary("w1")).substr(0, 46), R"({"id":"w1","templateId":null,"templateVersion")");
}

TEST_F(WorkerSummaries, CountsResultsSinceTheLastRun) {
    // Without a last run all results count, here those at 10 and 20.
    add_worker({.id = "never"});
    add_worker({.id = "ran", .last_run_at = 500});
    add_run({.id = "r1", .worker_id = "never"});
    add_run({.id = "r2", .worker_id = "ran"});
    add_result("a", "never", "r1", 10);
    add_result("b", "never", "r1", 20);
    // With the last run at 500, the result at 499 is left out while 500 and 501 count: the bound
    // itself is included.
    add_result("c", "ran", "r2", 499);
    add_result("d", "ran", "r2", 500);
    add_result("e", "ran", "r2", 501);
    EXPECT_EQ(summary("never").recent_result_count, 2);
    EXPECT_EQ(summary("ran").recent_result_count, 2);
}

TEST_F(WorkerSummaries, ShowsTheNewestLiveRunWithItsBrowserState) {
    add_worker({.id = "w1", .browser_profile_id = "own"});
    add_worker({.id = "w2"});
    add_profile("p1");
    add_profile("p2");
    add_profile("own");
    add_run({.id = "old", .worker_id = "w1", .status = "running", .started_at = 100});
    // Queued and completed runs do not compete, although both started later. Of the running one at
    // 100 and the waiting one at 200, the later is shown.
    add_run({.id = "queued", .worker_id = "w1", .status = "queued", .started_at = 900});
    add_run({.id = "done", .worker_id = "w1", .status = "completed", .started_at = 950});
    add_run({.id = "live", .worker_id = "w1", .status = "waiting", .started_at = 200});
    EXPECT_EQ(summary("w1").current_run["id"], "live");
    // The worker has a browser profile of its own, but the run shows none until a runtime row ties
    // one to it.
    EXPECT_TRUE(summary("w1").current_run["browserProfileId"].is_null());

    add_runtime("p1", "w1", "live", "approval_required");
    // Inserted before s1 although its number is higher, so insertion order cannot pick the right
    // one by chance. The step with the lower number, s1, has an empty label, and the expected text
    // is the general "Website action", not "Second".
    add_step_run("s2", "live", "x", 2, "approval_required", "Second");
    add_step_run("s1", "live", "x", 1, "approval_required", "");
    add_step_run("c1", "live", "x", 3, "waiting_for_child", "Ask the helper");
    nlohmann::json run = summary("w1").current_run;
    EXPECT_EQ(run, nlohmann::json::parse(R"({"id":"live","status":"waiting","resumeAt":null,"executionMode":"live",
        "browserProfileId":"p1","pendingBrowserApproval":"Website action","waitingForCall":"Ask the helper"})"));
    // A run held by the person is not waiting for its called task, whatever its call step says.
    for (const char* held : {"paused", "approval_required"}) {
        sql(std::string("UPDATE worker_runs SET status='") + held + "' WHERE id='live'");
        EXPECT_TRUE(summary("w1").current_run["waitingForCall"].is_null()) << held;
    }
    // Puts the run back to waiting, so that the checks below vary the runtime row alone.
    sql("UPDATE worker_runs SET status='waiting' WHERE id='live'");

    // The step runs still say approval_required; the runtime's own state is enough to drop the
    // pending approval.
    sql("UPDATE browser_runtime_state SET control_state='running'");
    EXPECT_TRUE(summary("w1").current_run["pendingBrowserApproval"].is_null());
    // With two rows for one run no profile can be named, so none is shown instead of an arbitrary
    // one.
    add_runtime("p2", "w1", "live");
    EXPECT_TRUE(summary("w1").current_run["browserProfileId"].is_null()) << "two runtime rows";
    sql("DELETE FROM browser_runtime_state WHERE profile_id='p2'");
    sql("UPDATE browser_runtime_state SET worker_id='w2'");
    EXPECT_TRUE(summary("w1").current_run["browserProfileId"].is_null()) << "a row of another worker";
}

TEST_F(WorkerSummaries, CarriesAPendingScheduleRetry) {
    add_worker({.id = "w1"});
    sql("INSERT INTO worker_schedule_retries (worker_id, attempts, retry_at, advice) VALUES ('w1', 1, 77, 'Fix it')");
    // The summary carries the time and the advice of the retry but not its count of attempts.
    EXPECT_EQ(records::to_value(summary("w1"))["scheduleDelay"], nlohmann::json::parse(R"({"retryAt":77,"advice":"Fix it"})"));
    sql("UPDATE workers SET updated_at = updated_at + 1 WHERE id='w1'");
    EXPECT_FALSE(summary("w1").schedule_delay.has_value()) << "any change of the worker drops the delay";
}

TEST_F(WorkerSummaries, OrdersByAttentionThenRecencyAndFiltersByExactStatus) {
    add_worker({.id = "paused-new", .status = "paused", .updated_at = 90});
    add_worker({.id = "failed", .status = "failed", .updated_at = 10});
    add_worker({.id = "active-old", .status = "active", .updated_at = 5});
    add_worker({.id = "attention", .status = "needs_attention", .updated_at = 1});
    add_worker({.id = "running", .status = "running", .updated_at = 2});
    std::vector<std::string> order;
    for (const records::Worker& worker : MUST(query_worker_summaries(db, std::nullopt)))
        order.push_back(worker.id);
    // By update time alone the order would be paused-new, failed, active-old, running, attention.
    // Running, attention and failed are lifted above the rest by their status, and paused-new at
    // 90 stands before active-old at 5.
    EXPECT_EQ(order, (std::vector<std::string>{"running", "attention", "failed", "paused-new", "active-old"}));
    EXPECT_EQ(MUST(query_worker_summaries(db, "needs_attention")).size(), 1u);
    // The filter is case-sensitive, and a status that matches nothing gives an empty list, not an
    // error.
    EXPECT_TRUE(MUST(query_worker_summaries(db, "Paused")).empty());
}

TEST_F(WorkerSummaries, FailsOnATemplateVersionOutOfRange) {
    // 4294967296 is 2 to the power of 32, one more than 32 unsigned bits can hold. It must fail
    // rather than wrap round to 0, and this one row makes the whole list fail.
    add_worker({.id = "w1", .template_id = "t", .template_version = 4294967296});
    EXPECT_FALSE(query_worker_summaries(db, std::nullopt).has_value());
    EXPECT_FALSE(query_worker_summary(db, "w1").has_value());
}

TEST_F(WorkerSummaries, OneWorkerIsReadByItsExactId) {
    add_worker({.id = "w1"});
    add_worker({.id = "W1"});
    EXPECT_EQ(MUST(query_worker_summary(db, "w1"))->id, "w1");
    // No such worker is a successful read with an empty result, unlike the settings lookup further
    // down, which returns an error.
    EXPECT_EQ(MUST(query_worker_summary(db, "w2")), std::nullopt);
}

TEST_F(WorkerSummaries, SmallLookups) {
    add_worker({.id = "w1", .name = "Exact Name", .schedule_type = "daily", .schedule_config = R"({"time":"09:00"})"});
    EXPECT_EQ(next_worker_step_position(db, "w1"), 0);
    add_step("a", "w1", 0, "open_page");
    add_step("b", "w1", 1, "wait");
    add_step("c", "w1", 4, "wait");
    // One more than the highest position in use: with 0, 1 and 4 taken the answer is 5, neither
    // the count 3 nor the gap at 2.
    EXPECT_EQ(next_worker_step_position(db, "w1"), 5);
    EXPECT_TRUE(MUST(worker_exists(db, "w1")));
    EXPECT_FALSE(MUST(worker_exists(db, "w2")));
    EXPECT_TRUE(MUST(worker_name_exists(db, "Exact Name")));
    EXPECT_FALSE(MUST(worker_name_exists(db, "exact name")));
    EXPECT_EQ(MUST(worker_schedule_settings(db, "w1")).schedule_config, R"({"time":"09:00"})");
    EXPECT_EQ(worker_schedule_settings(db, "w2").error(), "Query returned no rows");

    sql("INSERT INTO worker_recipes (worker_id, recipe_version, recipe_json, availability_state, created_at, "
        "updated_at) VALUES ('w1', 1, '{}', 'ready', 1, 1)");
    // A plain SQL delete, not the delete command, so it is the store itself that has to remove the
    // steps and the recipe with their worker.
    sql("DELETE FROM workers WHERE id='w1'");
    EXPECT_EQ(number("SELECT COUNT(*) FROM worker_steps"), 0);
    EXPECT_EQ(number("SELECT COUNT(*) FROM worker_recipes"), 0);
}

TEST(WorkerVocabulary, StatusesAndScheduleTypesCompareExactly) {
    for (const char* status : {"draft", "active", "paused", "failed", "running", "needs_attention"})
        EXPECT_TRUE(is_known_worker_status(status)) << status;
    // Neither letter case nor a hyphen for the underscore is forgiven, and queued, which runs can
    // have, is not a worker status.
    for (const char* status : {"Failed", "needs-attention", "", "queued"})
        EXPECT_FALSE(is_known_worker_status(status)) << status;
    for (const char* type : {"manual", "once", "daily", "hourly", "weekly", "weekdays", "interval", "recurrence"})
        EXPECT_TRUE(is_supported_schedule_type(type)) << type;
    for (const char* type : {"Daily", " daily", "monthly"})
        EXPECT_FALSE(is_supported_schedule_type(type)) << type;
}

}  // namespace
}  // namespace tovik::workers
