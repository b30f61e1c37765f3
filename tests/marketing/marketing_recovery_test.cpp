// Marketing work that a restart interrupted: which runs count as interrupted, what each of
// their records becomes, and a store where Copy diagnostics can count the handoffs.

#include <gtest/gtest.h>

#include "data_safety/safe_diagnostics.h"
#include "handoff_fixture.h"
#include "marketing/recovery/interrupted_marketing_work.h"
#include "platform/ended_process_mark.h"
#include "store/carriers/run_carriers.h"
#include "store/sqlite/connection.h"

namespace tovik::marketing::recovery {
namespace {

// Unless a test names another execution, the runs it adds belong to execution e1 of worker w1,
// whose campaign occurrence is o1. Several runs can therefore fail the same execution, occurrence
// and worker.
class MarketingRecoveryTest : public tovik::testing::HandoffFixture {
protected:
    // A run of execution e1 in `status`, with one step run per "status:type" entry.
    void add_run(const std::string& id, const std::string& status, const std::vector<std::string>& steps,
                 const std::string& mode = "marketing", const std::string& execution = "e1") {
        // No carrier_id is written, so a run added here names no process until a test sets one.
        run("INSERT INTO worker_runs (id, worker_id, status, started_at, trigger_type, execution_mode, created_at, "
            "workflow_execution_id) VALUES ('" + id + "', 'w1', '" + status + "', 1, 'manual', '" + mode + "', 1, '" +
            execution + "')");
        // Each entry is split at its first colon: "running:marketing_drafts" gives the status
        // "running" and the type "marketing_drafts". The colon is required, as without it both
        // parts would be the whole entry.
        for (std::size_t i = 0; i < steps.size(); ++i) {
            std::string step_status = steps[i].substr(0, steps[i].find(':'));
            std::string type = steps[i].substr(steps[i].find(':') + 1);
            // The step at position 1 gets no label and the others get "Step 0", "Step 2" and so
            // on. Tests use this to see which step recovery names when the label is missing.
            run("INSERT INTO worker_step_runs (id, worker_run_id, worker_step_id, position, status, started_at, "
                "step_type_snapshot, label_snapshot) VALUES ('" + id + "-s" + std::to_string(i) + "', '" + id +
                "', 'step-" + std::to_string(i) + "', " + std::to_string(i) + ", '" + step_status + "', 1, '" + type +
                "', " + (i == 1 ? std::string("NULL") : "'Step " + std::to_string(i) + "'") + ")");
        }
    }
    // Sorting by id inside the subquery lets one string state the status of every row in the
    // table, including those that must not change.
    std::string statuses(const std::string& table) {
        return text("SELECT group_concat(id || ':' || status, ',') FROM (SELECT id, status FROM " + table +
                    " ORDER BY id)");
    }
};

// The runs r-image and r-approval differ only in the type of their queued step. A queued campaign
// image is work that a restart cut off, so that run fails; a queued drafts step leaves its run
// waiting for approval. The paused run stays too, as does r-lost, whose execution the test never
// creates.
TEST_F(MarketingRecoveryTest, OnlyInterruptedRunsFailWithTheirStepsExecutionOccurrenceAndWorker) {
    add_run("r-running", "running", {"completed:brand_brief", "running:marketing_drafts", "queued:campaign_image"});
    add_run("r-image", "approval_required", {"completed:marketing_drafts", "queued:campaign_image"});
    add_run("r-approval", "approval_required", {"completed:marketing_drafts", "queued:marketing_drafts"});
    add_run("r-paused", "paused", {"paused:marketing_drafts"});
    add_run("r-lost", "running", {"running:marketing_drafts"}, "marketing", "e-none");
    // Called without a repair time, this also fails runs that name no process, which the next test
    // shows happening at the start and not later.
    MUST(recover_interrupted_marketing_work());

    EXPECT_EQ(statuses("worker_runs"), "r-approval:approval_required,r-image:failed,r-lost:running,r-paused:paused,"
                                       "r-running:failed");
    // Work that was done stays done: completed steps keep their status, while the running step and
    // the queued one behind it both fail.
    EXPECT_EQ(statuses("worker_step_runs"),
              "r-approval-s0:completed,r-approval-s1:queued,r-image-s0:completed,r-image-s1:failed,"
              "r-lost-s0:running,r-paused-s0:paused,r-running-s0:completed,r-running-s1:failed,r-running-s2:failed");
    // The running step is the current one; without its own label it takes the default.
    EXPECT_EQ(text("SELECT failed_step_label FROM worker_runs WHERE id='r-running'"), "Marketing step");
    // No step of this run is running, so the queued image step is taken as the current one. It
    // sits at position 1, which has no label, so the default appears here as well.
    EXPECT_EQ(text("SELECT failed_step_label FROM worker_runs WHERE id='r-image'"), "Marketing step");
    EXPECT_EQ(text("SELECT error_summary FROM worker_runs WHERE id='r-running'"), k_restart_sentence);
    EXPECT_EQ(statuses("marketing_workflow_executions"), "e1:failed");
    EXPECT_EQ(statuses("marketing_campaign_occurrences"), "o1:failed");
    EXPECT_EQ(text("SELECT status FROM workers WHERE id='w1'"), "needs_attention");
    // Each failed run gets its own event, although both belong to the same execution.
    EXPECT_EQ(text("SELECT group_concat(worker_run_id || ':' || json_extract(metadata_json, '$.workflowExecutionId'), "
                   "',') FROM (SELECT * FROM activity_events WHERE event_type='marketing_execution_interrupted' "
                   "ORDER BY worker_run_id)"),
              "r-image:e1,r-running:e1");
}

// A marketing run that another process is still preparing is left to it; one whose process
// has ended is failed at once, and one that names no process (an older build's) at the
// start only.
TEST_F(MarketingRecoveryTest, OnlyARunWhoseCarrierEndedIsFailed) {
    // The three runs are alike apart from the carrier set below, so only the carrier can explain
    // their different outcomes.
    add_run("r-living", "running", {"running:marketing_drafts"});
    add_run("r-ended", "running", {"running:marketing_drafts"});
    add_run("r-unrecorded", "running", {"running:marketing_drafts"});
    auto connection = MUST(store::open_database());
    const std::string living = MUST(store::this_process_carrier(connection));
    // The mark of the ended process is placed in the folder that belongs to this store's carriers,
    // because that is where recovery has to find it.
    const std::string ended = tovik::testing::ended_process_mark_id(store::carrier_folder(connection));
    run("UPDATE worker_runs SET carrier_id='" + living + "' WHERE id='r-living'");
    run("UPDATE worker_runs SET carrier_id='" + ended + "' WHERE id='r-ended'");
    // The later repair has to come first: the start repair would already fail r-unrecorded, and
    // nothing would show that the later one spares it.
    MUST(recover_interrupted_marketing_work(store::RepairTime::later));
    EXPECT_EQ(statuses("worker_runs"), "r-ended:failed,r-living:running,r-unrecorded:running");
    MUST(recover_interrupted_marketing_work(store::RepairTime::start));
    EXPECT_EQ(statuses("worker_runs"), "r-ended:failed,r-living:running,r-unrecorded:failed");
}

// A run in mode "test_step" is failed like any other, but the worker stays "active" because its
// real task was not interrupted. An occurrence that is already completed is not turned into a
// failed one.
TEST_F(MarketingRecoveryTest, AnIsolatedTestLeavesTheTaskStandingAndAFinishedOccurrenceStays) {
    run("UPDATE marketing_campaign_occurrences SET status='completed'");
    add_run("r-test", "running", {"running:marketing_drafts"}, "test_step");
    MUST(recover_interrupted_marketing_work());
    EXPECT_EQ(statuses("worker_runs"), "r-test:failed");
    EXPECT_EQ(statuses("marketing_campaign_occurrences"), "o1:completed");
    EXPECT_EQ(text("SELECT status FROM workers WHERE id='w1'"), "active");
}

TEST_F(MarketingRecoveryTest, CopyDiagnosticsCountsTheHandoffsOfAnUpgradedStore) {
    schedule(now() + 3'600'000);
    auto summary = data_safety::read_safe_diagnostics(data_dir);
    // This must stop the test on failure, since the next line reads the summary and there would be
    // none.
    ASSERT_TRUE(summary.has_value()) << summary.error();
    EXPECT_EQ((*summary)["counts"]["marketing_handoffs"], 1);
}

}  // namespace
}  // namespace tovik::marketing::recovery
