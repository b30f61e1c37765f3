// A worker's run history and the evidence of one run, through the dispatcher.

#include "run_test_support.h"

namespace tovik::runs {
namespace {

// Checks the commands that read past runs, against rows the tests insert themselves: one lists a
// worker's runs in pages, the other gathers the evidence of a run. Both tests start from the
// workers w1 and w2, so that each can show one worker's runs staying out of the other's answers.
// The paging test mostly compares whole answers through a short text that holds the order of the
// runs and the cursor together.
class RunHistory : public testing::RunStore {
protected:
    void SetUp() override {
        add_worker({.id = "w1"});
        add_worker({.id = "w2"});
    }

    // The ids of the page's runs and its cursor: "r3 r2 | r2".
    std::string page(const std::string& body) {
        auto answer = call("list_worker_run_history", body);
        // A refused call yields its error text in place of a page, so a failed comparison shows
        // the reason.
        if (!answer.ok)
            return answer.error;
        std::string ids;
        for (const auto& run : answer.value["runs"])
            ids += (ids.empty() ? "" : " ") + run["id"].get<std::string>();
        // A null cursor becomes "-", so an empty last page reads " | -".
        return ids + " | " + (answer.value["nextCursor"].is_null() ? "-" : answer.value["nextCursor"].get<std::string>());
    }
};

TEST_F(RunHistory, PagesOfThirtyNewestFirstWithTiesByIdAndAStableCursor) {
    for (int i = 0; i < 31; ++i) {
        char id[8];
        std::snprintf(id, sizeof id, "r%02d", i);
        // The halved index makes neighbours share a start time: r28 and r29 both start at 1014,
        // r00 and r01 both at 1000, and r30 stands alone at 1015.
        add_run({.id = id, .worker_id = "w1", .started_at = 1000 + i / 2});
    }
    add_run({.id = "other", .worker_id = "w2", .started_at = 500});
    auto first = call("list_worker_run_history", R"({"workerId":"w1"})");
    ASSERT_TRUE(first.ok) << first.error;
    ASSERT_EQ(first.value["runs"].size(), 30u);
    EXPECT_EQ(first.value["runs"][0]["id"], "r30");
    EXPECT_EQ(first.value["runs"][1]["id"], "r29") << "r28 and r29 started together: the greater id first";
    EXPECT_EQ(first.value["runs"][29]["id"], "r01");
    EXPECT_EQ(first.value["nextCursor"], "r01");
    // The page boundary falls inside the tie at 1000, so a cursor that compared start times alone
    // would lose r00.
    EXPECT_EQ(page(R"({"workerId":"w1","before":"r01"})"), "r00 | -");
    EXPECT_EQ(page(R"({"workerId":"w1","before":"r29"})").substr(0, 8), "r28 r27 ") << "a cursor between equals";
    EXPECT_EQ(page(R"({"workerId":"w1","before":"other"})"), " | -") << "another worker's run as cursor";
    EXPECT_EQ(page(R"({"workerId":"w1","before":null})").substr(0, 4), "r30 ");

    // Thirty runs remain, exactly one full page: the cursor must be null because nothing follows,
    // although the page is full.
    sql("DELETE FROM worker_runs WHERE id='r30'");
    auto exactly_thirty = call("list_worker_run_history", R"({"workerId":"w1"})");
    EXPECT_EQ(exactly_thirty.value["runs"].size(), 30u);
    EXPECT_TRUE(exactly_thirty.value["nextCursor"].is_null());
    EXPECT_EQ(call("list_worker_run_history", "{}").error,
              "invalid args `workerId` for command `list_worker_run_history`: command list_worker_run_history "
              "missing required key workerId");
}

TEST_F(RunHistory, EvidenceGathersAWholeWorkflowExecution) {
    add_run({.id = "r1", .worker_id = "w1", .status = "completed", .started_at = 1000});
    add_run({.id = "r2", .worker_id = "w1", .status = "failed", .started_at = 2000});
    add_run({.id = "r3", .worker_id = "w1", .status = "completed", .started_at = 3000});
    // r1 and r2 form one execution and r3 stays outside it, so anything of r3 in the answer would
    // be a leak between executions.
    sql("UPDATE worker_runs SET workflow_execution_id='flow' WHERE id IN ('r1','r2')");
    add_step("st", "w1", 0, "create_items");
    add_step_run("sr1", "r1", "st", 0, "completed");
    add_step_run("sr2", "r2", "st", 0, "failed");
    add_step_run("sr3", "r3", "st", 0, "completed");
    sql("INSERT INTO worker_step_attempts (id, worker_step_run_id, worker_run_id, attempt_number, status, "
        "started_at, created_at) VALUES ('a2', 'sr2', 'r2', 1, 'failed', 1, 1)");
    // The later revision is inserted first, so finding revision 1 at the front shows that repairs
    // are sorted rather than returned in insertion order.
    sql("INSERT INTO worker_step_target_repairs (id, worker_step_run_id, revision, before_config_json, "
        "after_config_json, after_attempt, created_at) VALUES ('rep2', 'sr2', 2, '{}', '{\"b\":2}', 2, 5), "
        "('rep1', 'sr2', 1, '{}', '{\"a\":1}', 1, 4)");
    add_result("res1", "w1", "r1", 10);
    add_result("res3", "w1", "r3", 30);

    // A run's own id and the id of its execution must lead to the same evidence: asking for r1
    // also brings r2.
    for (const char* filter : {"r1", "flow"}) {
        SCOPED_TRACE(filter);
        auto answer = call("get_worker_run_evidence", nlohmann::json{{"workerId", "w1"}, {"runId", filter}}.dump());
        ASSERT_TRUE(answer.ok) << answer.error;
        const auto& evidence = answer.value;
        ASSERT_EQ(evidence["runs"].size(), 2u);
        EXPECT_EQ(evidence["runs"][0]["id"], "r2");
        EXPECT_TRUE(evidence["runs"][0]["sourceRecovery"].is_null()) << "a failed run with no source to reopen";
        EXPECT_EQ(evidence["stepRuns"].size(), 2u);
        // Only sr2 has repairs, so this also requires the step run of the newer run r2 to come
        // first.
        EXPECT_EQ(evidence["stepRuns"][0]["targetRepairs"][0]["revision"], 1);
        EXPECT_EQ(evidence["stepAttempts"].size(), 1u);
        ASSERT_EQ(evidence["results"].size(), 1u);
        EXPECT_EQ(evidence["results"][0]["id"], "res1");
        EXPECT_EQ(evidence["taskCalls"], nlohmann::json::array());
    }
    // A run that belongs to another worker and a run that does not exist get the same sentence.
    for (const char* body : {R"({"workerId":"w2","runId":"r1"})", R"({"workerId":"w1","runId":"gone"})"}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(call("get_worker_run_evidence", body).error, "That run is no longer available for this task");
    }
}

}  // namespace
}  // namespace tovik::runs
