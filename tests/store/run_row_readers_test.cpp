#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "records/engine/json_forms.h"
#include "store/row_readers/run_row_readers.h"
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

    execute("UPDATE worker_step_attempts SET attempt_number=1.5, status=X'FF' WHERE id='at2'");
    EXPECT_EQ(list(k_attempts_query, read_worker_step_attempt_row, "w1").error(),
              "Invalid column type Real at index: 3, name: attempt_number");
}

// The readiness of worker w1's live and campaign runs of plan version ?1 that had to
// cover the step ids of the JSON array ?2.
constexpr const char* k_readiness_query = R"sql(
SELECT r.status,
  NOT EXISTS(SELECT 1 FROM worker_step_runs s WHERE s.worker_run_id=r.id)
    OR EXISTS(SELECT 1 FROM worker_step_runs s WHERE s.worker_run_id=r.id AND s.status<>'completed')
    OR EXISTS(SELECT value FROM json_each(?2) EXCEPT SELECT worker_step_id FROM worker_step_runs WHERE worker_run_id=r.id),
  EXISTS(SELECT 1 FROM worker_step_target_repairs t JOIN worker_step_runs s ON s.id=t.worker_step_run_id
         WHERE s.worker_run_id=r.id) AS repaired
FROM worker_runs r WHERE r.worker_id='w1' AND r.plan_version_id=?1 AND r.execution_mode IN ('live','campaign')
ORDER BY r.started_at DESC,r.id DESC LIMIT 20
)sql";

TEST_F(RunRowReadersTest, ReadinessRowsTellIncompleteAndRepairedRuns) {
    execute(R"sql(
INSERT INTO worker_runs(id,worker_id,status,started_at,trigger_type,execution_mode,plan_version_id,created_at) VALUES
  ('empty','w1','failed',40,'manual','live','p1',40),
  ('short','w1','completed',39,'manual','campaign','p1',39),
  ('whole','w1','completed',38,'manual','live','p1',38),
  ('fixed','w1','completed',37,'manual','live','p1',37),
  ('check','w1','completed',50,'manual','validation','p1',50);
INSERT INTO worker_step_runs(id,worker_run_id,worker_step_id,position,status,started_at) VALUES
  ('s1','short','x',0,'completed',1),
  ('w1x','whole','x',0,'completed',1),('w1y','whole','y',1,'completed',1),
  ('f1x','fixed','x',0,'completed',1),('f1y','fixed','y',1,'completed',1);
INSERT INTO worker_step_target_repairs VALUES ('t','f1y',1,'{}','{}',1,1);
)sql");
    EXPECT_EQ(MUST(list(k_readiness_query, read_run_readiness_row, "p1", R"(["x","y"])")),
              (std::vector<RunReadiness>{{"failed", true, false},
                                         {"completed", true, false},
                                         {"completed", false, false},
                                         {"completed", false, true}}));

    // A flag is an INTEGER: a REAL, even a whole one, fails the listing.
    std::string sql = k_readiness_query;
    sql.replace(sql.find("EXISTS(SELECT 1 FROM worker_step_target_repairs"), 6, "1.0*EXISTS");
    EXPECT_EQ(list(sql, read_run_readiness_row, "p1", "[]").error(),
              "Invalid column type Real at index: 2, name: repaired");
    execute("UPDATE worker_runs SET status=X'FF' WHERE id='fixed'");
    EXPECT_EQ(list(k_readiness_query, read_run_readiness_row, "p1", "[]").error(),
              "Conversion error from type Blob at index: 0, name: status, invalid utf-8 sequence");
}

TEST_F(RunRowReadersTest, WaitingStepsKeepAMissingConfigurationAsNone) {
    execute(R"sql(
INSERT INTO worker_runs(id,worker_id,status,started_at,trigger_type,execution_mode,created_at) VALUES
  ('wait','w1','waiting',40,'schedule','live',40),('call','w1','waiting',41,'manual','call_task',41);
INSERT INTO worker_step_runs(id,worker_run_id,worker_step_id,position,status,started_at,step_type_snapshot,
    config_json_snapshot,output_json) VALUES
  ('ws','wait','st1',0,'waiting',45,'wait_until',NULL,'{"until":99}'),
  ('cs','call','st1',0,'waiting',46,'wait_until','{}',NULL);
)sql");
    constexpr const char* query = R"sql(
SELECT r.id,r.worker_id,r.execution_mode,sr.id,sr.started_at,sr.config_json_snapshot,sr.output_json
FROM worker_runs r JOIN worker_step_runs sr ON sr.worker_run_id=r.id
WHERE r.status='waiting' AND sr.status='waiting' AND sr.step_type_snapshot='wait_until' AND r.execution_mode<>'call_task'
)sql";
    EXPECT_EQ(MUST(list(query, read_waiting_step_row)),
              (std::vector<WaitingStep>{{"wait", "w1", "live", "ws", 45, std::nullopt, "{\"until\":99}"}}));
    execute("UPDATE worker_step_runs SET started_at=45.5 WHERE id='ws'");
    EXPECT_EQ(list(query, read_waiting_step_row).error(), "Invalid column type Real at index: 4, name: started_at");
}

TEST_F(RunRowReadersTest, InterruptedRunsWithoutAnOpenStepStillCarryTheFallbackLabelAndType) {
    execute(R"sql(
INSERT INTO worker_runs(id,worker_id,status,started_at,trigger_type,execution_mode,created_at) VALUES
  ('idle','w1','running',40,'manual','live',40);
INSERT INTO worker_step_runs(id,worker_run_id,worker_step_id,position,status,started_at,label_snapshot) VALUES
  ('q1','r2','st1',1,'queued',0,'Second'),('q2','r2','st1',2,'running',21,'Third');
)sql");
    constexpr const char* query = R"sql(
SELECT r.id,r.worker_id,r.execution_mode,sr.id,COALESCE(sr.label_snapshot,s.label,'Task step'),
  COALESCE(sr.step_type_snapshot,s.step_type,'task_step'),sr.status
FROM worker_runs r
LEFT JOIN worker_step_runs sr ON sr.id=(SELECT o.id FROM worker_step_runs o WHERE o.worker_run_id=r.id
  AND o.status IN ('running','queued') ORDER BY CASE o.status WHEN 'running' THEN 0 ELSE 1 END,o.position LIMIT 1)
LEFT JOIN worker_steps s ON s.id=sr.worker_step_id
WHERE r.status='running' ORDER BY r.id
)sql";
    EXPECT_EQ(MUST(list(query, read_interrupted_run_row)),
              (std::vector<InterruptedRun>{
                  {"idle", "w1", "live", std::nullopt, "Task step", "task_step", std::nullopt},
                  {"r2", "w1", "validation", "q2", "Third", "open_page", "running"}}));
    execute("UPDATE worker_runs SET execution_mode=X'FF' WHERE id='idle'");
    EXPECT_EQ(list(query, read_interrupted_run_row).error(),
              "Conversion error from type Blob at index: 2, name: execution_mode, invalid utf-8 sequence");
}

constexpr const char* k_action_snapshot_query =
    "SELECT step_type_snapshot,COALESCE(repair_config_json,config_json_snapshot) FROM worker_step_runs "
    "WHERE worker_run_id=?1 ORDER BY position,id LIMIT 10001";

TEST_F(RunRowReadersTest, ActionSnapshotsPreferRepairedSettingsAndKeepAbsentValues) {
    execute(R"sql(
INSERT INTO worker_runs(id,worker_id,status,started_at,trigger_type,created_at) VALUES ('sig','w1','running',60,'manual',60);
INSERT INTO worker_step_runs(id,worker_run_id,worker_step_id,position,status,started_at,step_type_snapshot,
    config_json_snapshot,repair_config_json) VALUES
  ('z','sig','st1',1,'queued',0,'click','{"at":"start"}','{"at":"repaired"}'),
  ('y','sig','st1',1,'queued',0,NULL,NULL,NULL),
  ('x','sig','st1',0,'queued',0,'open_page','{"url":"u"}',NULL);
)sql");
    EXPECT_EQ(MUST(list(k_action_snapshot_query, read_action_snapshot_row, "sig")),
              (std::vector<ActionSnapshot>{{"open_page", "{\"url\":\"u\"}"},
                                           {std::nullopt, std::nullopt},
                                           {"click", "{\"at\":\"repaired\"}"}}));
    execute("UPDATE worker_step_runs SET repair_config_json=X'FF' WHERE id='z'");
    EXPECT_EQ(list(k_action_snapshot_query, read_action_snapshot_row, "sig").error(),
              "Conversion error from type Blob at index: 1, name: COALESCE(repair_config_json,config_json_snapshot), "
              "invalid utf-8 sequence");
}

TEST_F(RunRowReadersTest, ActionSnapshotSelectionStopsAtItsRowLimit) {
    execute(R"sql(
INSERT INTO worker_runs(id,worker_id,status,started_at,trigger_type,created_at) VALUES ('sig','w1','running',60,'manual',60);
INSERT INTO worker_step_runs(id,worker_run_id,worker_step_id,position,status,started_at,step_type_snapshot,
    config_json_snapshot,repair_config_json) VALUES
  ('sc','sig','st1',2,'queued',0,'click','{"at":"start"}','{"at":"repaired"}'),
  ('sb','sig','st1',1,'queued',0,'scroll','{}',NULL),
  ('sa','sig','st1',0,'queued',0,'open_page','{"url":"u"}',NULL);
)sql");
    EXPECT_EQ(MUST(select_run_action_snapshots(db, "sig", 10001)),
              MUST(list(k_action_snapshot_query, read_action_snapshot_row, "sig")));
    EXPECT_EQ(MUST(select_run_action_snapshots(db, "sig", 2)),
              (std::vector<ActionSnapshot>{{"open_page", "{\"url\":\"u\"}"}, {"scroll", "{}"}}));
    EXPECT_TRUE(MUST(select_run_action_snapshots(db, "other", 2)).empty());
}

}  // namespace
}  // namespace tovik::store
