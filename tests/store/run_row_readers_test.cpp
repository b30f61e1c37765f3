#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "records/json_forms.h"
#include "store/run_row_readers.h"
#include "store/upgraded_database.h"

namespace tovik::store {
namespace {

// The step run columns in their query positions; ?1 is the worker.
constexpr const char* k_step_runs_query = R"sql(
SELECT sr.id,sr.worker_run_id,sr.worker_step_id,sr.plan_step_id,sr.position,
  COALESCE(sr.label_snapshot,s.label,'Task step'),COALESCE(sr.step_type_snapshot,s.step_type,'task_step'),
  sr.status,sr.started_at,sr.completed_at,sr.output_json,sr.error_message,sr.screenshot_path,
  sr.screenshot_metadata_json,COALESCE(sr.approval_state,'not_required'),sr.approval_requested_at,
  sr.approval_decided_at,sr.approval_authorization,sr.config_json_snapshot,sr.contract_json_snapshot,
  sr.resume_at,COALESCE(sr.attempt_count,0),
  (SELECT json_group_array(json_object('revision',revision,'beforeConfig',json(before_config_json),
     'afterConfig',json(after_config_json),'afterAttempt',after_attempt,'createdAt',created_at))
   FROM (SELECT * FROM worker_step_target_repairs WHERE worker_step_run_id=sr.id ORDER BY revision)) AS repairs
FROM worker_step_runs sr JOIN worker_runs r ON r.id=sr.worker_run_id LEFT JOIN worker_steps s ON s.id=sr.worker_step_id
WHERE r.worker_id=?1 ORDER BY r.started_at DESC,sr.position
)sql";

class RunRowReadersTest : public testing::UpgradedDatabaseTest {
protected:
    void SetUp() override {
        UpgradedDatabaseTest::SetUp();
        execute(R"sql(
INSERT INTO workers(id,name,purpose,created_at,updated_at) VALUES ('w1','Jobs','Find jobs',1,1);
INSERT INTO worker_steps(id,worker_id,position,step_type,label,created_at,updated_at)
  VALUES ('st1','w1',0,'open_page','Open the board',1,1);
INSERT INTO worker_runs(id,worker_id,status,started_at,trigger_type,created_at)
  VALUES ('r1','w1','completed',10,'manual',10),('r2','w1','running',20,'manual',20);
INSERT INTO worker_step_runs(id,worker_run_id,worker_step_id,plan_step_id,position,status,started_at,completed_at,
    output_json,error_message,screenshot_path,screenshot_metadata_json,step_type_snapshot,label_snapshot,
    config_json_snapshot,contract_json_snapshot,resume_at,attempt_count,approval_state,approval_requested_at,
    approval_decided_at,approval_authorization)
  VALUES ('a','r1','st1','n1',0,'completed',11,12,'{"ok":true}',NULL,'shot.png','{"w":1}','open_page','Open',
          '{"url":"u"}','{"c":1}',NULL,2,'approved',11,12,'user'),
         ('b','r1','gone',NULL,1,'failed',12,13,NULL,'It broke.',NULL,NULL,NULL,NULL,NULL,NULL,NULL,0,
          'not_required',NULL,NULL,NULL),
         ('c','r2','st1',NULL,0,'queued',0,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,30,0,'not_required',
          NULL,NULL,NULL);
INSERT INTO worker_step_target_repairs VALUES
  ('t2','a',2,'{"selector":"#b"}','{"selector":"#c"}',2,16),
  ('t1','a',1,'{"selector":"#a"}','{"selector":"#b"}',1,15);
)sql");
    }
};

TEST_F(RunRowReadersTest, StepRunsCarryEveryColumnAndTheirRepairsInRevisionOrder) {
    std::vector<records::WorkerStepRun> runs = MUST(list(k_step_runs_query, read_worker_step_run_row, "w1"));
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].id, "c");
    EXPECT_EQ(runs[0].resume_at, 30);
    EXPECT_EQ(runs[0].label, "Open the board");
    EXPECT_EQ(runs[0].step_type, "open_page");
    EXPECT_EQ(records::to_value(runs[1]), nlohmann::json::parse(R"({
        "id":"a","workerRunId":"r1","workerStepId":"st1","planStepId":"n1","position":0,"label":"Open",
        "stepType":"open_page","status":"completed","startedAt":11,"completedAt":12,"outputJson":"{\"ok\":true}",
        "errorMessage":null,"screenshotPath":"shot.png","screenshotMetadataJson":"{\"w\":1}",
        "approvalState":"approved","approvalRequestedAt":11,"approvalDecidedAt":12,"approvalAuthorization":"user",
        "configJsonSnapshot":"{\"url\":\"u\"}","contractJsonSnapshot":"{\"c\":1}","resumeAt":null,"attemptCount":2,
        "targetRepairs":[
          {"revision":1,"beforeConfig":{"selector":"#a"},"afterConfig":{"selector":"#b"},"afterAttempt":1,"createdAt":15},
          {"revision":2,"beforeConfig":{"selector":"#b"},"afterConfig":{"selector":"#c"},"afterAttempt":2,"createdAt":16}]})"));
    // The step is gone and the run kept no snapshot: the query's fallbacks stand.
    EXPECT_EQ(runs[2].label, "Task step");
    EXPECT_EQ(runs[2].step_type, "task_step");
    EXPECT_EQ(runs[2].error_message, "It broke.");
    EXPECT_TRUE(runs[2].target_repairs.empty());
}

TEST_F(RunRowReadersTest, UnreadableRepairsGiveNoRepairsWhileBadColumnsFailTheListing) {
    struct Case {
        const char* name;
        const char* repairs;  // the expression in the repairs' place
        const char* error;    // empty: the listing succeeds without repairs
    };
    const Case cases[] = {
        {"not JSON", "'[{\"revision\":1'", ""},
        {"JSON but not an array", "'{\"revision\":1}'", ""},
        {"text after the array", "'[{\"revision\":1}] x'", ""},
        {"repairs missing", "NULL", "Invalid column type Null at index: 22, name: repairs"},
    };
    std::string sql = k_step_runs_query;
    size_t start = sql.find("(SELECT json_group_array");
    size_t end = sql.find(" AS repairs");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string changed = sql;
        changed.replace(start, end - start, c.repairs);
        auto runs = list(changed, read_worker_step_run_row, "w1");
        if (*c.error) {
            EXPECT_EQ(runs.error(), c.error);
            continue;
        }
        ASSERT_TRUE(runs.has_value()) << runs.error();
        ASSERT_EQ(runs->size(), 3u);
        EXPECT_TRUE((*runs)[1].target_repairs.empty());
        EXPECT_EQ((*runs)[1].output_json, "{\"ok\":true}");
        EXPECT_EQ((*runs)[1].attempt_count, 2);
    }

    execute("UPDATE worker_step_runs SET started_at='soon' WHERE id='b'");
    EXPECT_EQ(list(k_step_runs_query, read_worker_step_run_row, "w1").error(),
              "Invalid column type Text at index: 8, name: started_at");
}

constexpr const char* k_attempts_query = R"sql(
SELECT a.id,a.worker_step_run_id,a.worker_run_id,a.attempt_number,a.status,a.started_at,a.completed_at,a.error_message
FROM worker_step_attempts a JOIN worker_runs r ON r.id=a.worker_run_id
WHERE r.worker_id=?1 ORDER BY r.started_at DESC,a.started_at,a.attempt_number
)sql";

TEST_F(RunRowReadersTest, StepAttemptsAreReadInColumnOrder) {
    execute(R"sql(
INSERT INTO worker_step_attempts(id,worker_step_run_id,worker_run_id,attempt_number,status,started_at,completed_at,
    error_message,created_at)
  VALUES ('at1','a','r1',1,'failed',11,11,'Timed out.',11),('at2','a','r1',2,'completed',12,13,NULL,12),
         ('at3','c','r2',1,'running',21,NULL,NULL,21);
)sql");
    std::vector<records::WorkerStepAttempt> attempts = MUST(list(k_attempts_query, read_worker_step_attempt_row, "w1"));
    ASSERT_EQ(attempts.size(), 3u);
    EXPECT_EQ(records::to_value(attempts[0]), nlohmann::json::parse(R"({"id":"at3","workerStepRunId":"c",
        "workerRunId":"r2","attemptNumber":1,"status":"running","startedAt":21,"completedAt":null,"errorMessage":null})"));
    EXPECT_EQ(records::to_value(attempts[1]), nlohmann::json::parse(R"({"id":"at1","workerStepRunId":"a",
        "workerRunId":"r1","attemptNumber":1,"status":"failed","startedAt":11,"completedAt":11,
        "errorMessage":"Timed out."})"));

    execute("UPDATE worker_step_attempts SET attempt_number=1.5, status=X'00' WHERE id='at2'");
    EXPECT_EQ(list(k_attempts_query, read_worker_step_attempt_row, "w1").error(),
              "Invalid column type Real at index: 3, name: attempt_number");
}

}  // namespace
}  // namespace tovik::store
