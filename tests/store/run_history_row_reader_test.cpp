#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "records/engine/json_forms.h"
#include "store/row_readers/run_history_row_reader.h"
#include "store/upgraded_database.h"

namespace tovik::store {
namespace {

constexpr const char* k_runs_query = R"sql(
SELECT id,worker_id,status,started_at,completed_at,trigger_type,execution_mode,error_summary,failed_step_label,
  scheduled_for,screenshot_path,screenshot_metadata_json,plan_version_id,requested_execution_location,
  resolved_execution_location,execution_host_type,execution_host_id,execution_target_validation_json,handoff_state,
  cancellation_state,capability_resolution_json,connection_resolution_json,workflow_execution_id,resume_at,created_at,
  plan_json_snapshot,runtime_kind,campaign_occurrence_id,
  CASE WHEN json_valid(campaign_input_json) THEN CASE WHEN json_type(campaign_input_json,'$.campaignId')='text'
    THEN json_extract(campaign_input_json,'$.campaignId') END END AS campaign_id
FROM worker_runs WHERE worker_id=?1 ORDER BY started_at DESC,id DESC LIMIT ?2
)sql";

class RunHistoryRowReaderTest : public testing::UpgradedDatabaseTest {
protected:
    void SetUp() override {
        UpgradedDatabaseTest::SetUp();
        execute(R"sql(
INSERT INTO workers(id,name,purpose,created_at,updated_at) VALUES ('w1','Jobs','Find jobs',1,1);
INSERT INTO worker_runs(id,worker_id,status,started_at,completed_at,trigger_type,execution_mode,error_summary,
    failed_step_label,scheduled_for,screenshot_path,screenshot_metadata_json,plan_version_id,plan_json_snapshot,
    execution_host_id,workflow_execution_id,resume_at,created_at,runtime_kind,campaign_occurrence_id,campaign_input_json)
  VALUES ('full','w1','failed',10,12,'schedule','live','The page did not load.','Open',9,'s.png','{"w":1}','p1',
          '{"nodes":[]}','host-1','wf1',NULL,10,'browser','occ1','{"campaignId":"c1","slot":2}');
INSERT INTO worker_runs(id,worker_id,status,started_at,trigger_type,created_at) VALUES ('open','w1','running',20,'manual',20);
)sql");
    }
};

TEST_F(RunHistoryRowReaderTest, RunsCarryEveryColumnAndTheirCampaignOrigin) {
    std::vector<records::WorkerRun> runs = MUST(list(k_runs_query, read_worker_run_row, "w1", 10));
    ASSERT_EQ(runs.size(), 2u);
    // A run from before plans were versioned, still open, with the columns' defaults.
    EXPECT_EQ(records::to_value(runs[0]), nlohmann::json::parse(R"({
        "failedBrowserProfileId":null,"runtimeKind":"legacy","id":"open","workerId":"w1",
        "status":"running","startedAt":20,"completedAt":null,"triggerType":"manual","executionMode":"validation",
        "errorSummary":null,"failedStepLabel":null,"scheduledFor":null,"screenshotPath":null,
        "screenshotMetadataJson":null,"planVersionId":null,"planJsonSnapshot":null,
        "requestedExecutionLocation":"local_required","resolvedExecutionLocation":"local_required",
        "executionHostType":"desktop_app","executionHostId":null,"executionTargetValidationJson":"{}",
        "handoffState":"not_requested","cancellationState":"not_cancelled","capabilityResolutionJson":"{}",
        "connectionResolutionJson":"{}","workflowExecutionId":null,"resumeAt":null,"createdAt":20})"));
    const records::WorkerRun& full = runs[1];
    ASSERT_TRUE(full.campaign_origin.has_value());
    EXPECT_EQ(full.campaign_origin->campaign_id, "c1");
    EXPECT_EQ(full.campaign_origin->occurrence_id, "occ1");
    EXPECT_EQ(full.runtime_kind, "browser");
    EXPECT_EQ(full.completed_at, 12);
    EXPECT_EQ(full.error_summary, "The page did not load.");
    EXPECT_EQ(full.failed_step_label, "Open");
    EXPECT_EQ(full.scheduled_for, 9);
    EXPECT_EQ(full.screenshot_metadata_json, "{\"w\":1}");
    EXPECT_EQ(full.plan_version_id, "p1");
    EXPECT_EQ(full.plan_json_snapshot, "{\"nodes\":[]}");
    EXPECT_EQ(full.execution_host_id, "host-1");
    EXPECT_EQ(full.workflow_execution_id, "wf1");
    EXPECT_FALSE(full.failed_browser_profile_id.has_value());
}

TEST_F(RunHistoryRowReaderTest, ACampaignOriginNeedsBothNonEmptyIds) {
    struct Case {
        const char* name;
        const char* occurrence;  // SQL literal
        const char* input;       // SQL literal
        bool has_origin;
    };
    const Case cases[] = {
        {"both present", "'occ1'", "'{\"campaignId\":\"c1\"}'", true},
        {"input not JSON", "'occ1'", "'{campaignId:c1'", false},
        {"campaign id a number", "'occ1'", "'{\"campaignId\":7}'", false},
        {"campaign id empty", "'occ1'", "'{\"campaignId\":\"\"}'", false},
        {"no campaign id", "'occ1'", "'{\"slot\":1}'", false},
        {"no input", "'occ1'", "NULL", false},
        {"no occurrence", "NULL", "'{\"campaignId\":\"c1\"}'", false},
        {"empty occurrence", "''", "'{\"campaignId\":\"c1\"}'", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        execute(std::string("UPDATE worker_runs SET campaign_occurrence_id=") + c.occurrence +
                ", campaign_input_json=" + c.input + " WHERE id='full'");
        std::vector<records::WorkerRun> runs = MUST(list(k_runs_query, read_worker_run_row, "w1", 10));
        ASSERT_EQ(runs.size(), 2u);
        EXPECT_EQ(runs[1].campaign_origin.has_value(), c.has_origin);
        EXPECT_EQ(runs[1].status, "failed");
        EXPECT_EQ(runs[1].created_at, 10);
    }
}

TEST_F(RunHistoryRowReaderTest, TheFirstBadColumnInReadingOrderIsReported) {
    struct Case {
        const char* name;
        const char* change;
        const char* error;
    };
    const Case cases[] = {
        {"text started_at", "started_at='soon'", "Invalid column type Text at index: 3, name: started_at"},
        {"text resume_at", "resume_at='later'", "Invalid column type Text at index: 23, name: resume_at"},
        {"text created_at", "created_at='now'", "Invalid column type Text at index: 24, name: created_at"},
        {"handoff state that is no text", "handoff_state=X'FF'",
         "Conversion error from type Blob at index: 18, name: handoff_state, invalid utf-8 sequence"},
        // The plan snapshot (25) is read before the execution locations (13).
        {"plan snapshot before locations", "plan_json_snapshot=X'FF', requested_execution_location=X'FF'",
         "Conversion error from type Blob at index: 25, name: plan_json_snapshot, invalid utf-8 sequence"},
        // The runtime kind (26) is read before the id (0) and the campaign columns first.
        {"runtime kind before id", "runtime_kind=X'FF', trigger_type=X'FF'",
         "Conversion error from type Blob at index: 26, name: runtime_kind, invalid utf-8 sequence"},
        {"occurrence first", "runtime_kind=X'FF', campaign_occurrence_id=X'FF'",
         "Conversion error from type Blob at index: 27, name: campaign_occurrence_id, invalid utf-8 sequence"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        execute("SAVEPOINT c");
        execute(std::string("UPDATE worker_runs SET ") + c.change + " WHERE id='full'");
        EXPECT_EQ(list(k_runs_query, read_worker_run_row, "w1", 10).error(), c.error);
        execute("ROLLBACK TO c; RELEASE c");
    }

    // NOT NULL columns can only hold NULL through the query; runtime_kind still wins.
    std::string sql = k_runs_query;
    sql.replace(sql.find("SELECT id,"), 10, "SELECT NULL AS id,");
    sql.replace(sql.find("runtime_kind,campaign"), 13, "NULL AS runtime_kind,");
    EXPECT_EQ(list(sql, read_worker_run_row, "w1", 10).error(), "Invalid column type Null at index: 26, name: runtime_kind");
}

}  // namespace
}  // namespace tovik::store
