/*
 * Reads workers, steps and activity events through queries on a fresh database and compares the
 * records with their JSON forms or with exact error texts. The summary query is the widest: its
 * column positions are fixed, and tests swap single expressions in its text to reach values the
 * tables would not give. Some bad values fail the whole list and others only empty a field. Where
 * two are bad at once, the error returned shows which column is read first.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "records/engine/json_forms.h"
#include "store/upgraded_database.h"
#include "store/row_readers/worker_row_readers.h"

namespace tovik::store {
namespace {

// The worker summary columns in their query positions, with the live run built as the
// worker list builds it (id, status, resumeAt, executionMode and three lookups).
constexpr const char* k_summary_query = R"sql(
SELECT w.id,w.name,w.purpose,w.description,w.status,w.schedule_type,w.schedule_config,
  w.next_run_at,w.last_run_at,w.created_at,w.updated_at,
  (SELECT COUNT(*) FROM worker_results r WHERE r.worker_id = w.id AND r.created_at >= COALESCE(w.last_run_at, 0)),
  w.browser_profile_id,
  (SELECT json_object('id',run.id,'status',run.status,'resumeAt',run.resume_at,'executionMode',run.execution_mode,
     'browserProfileId',NULL,'pendingBrowserApproval',NULL,
     'waitingForCall',(SELECT s.label_snapshot FROM worker_step_runs s WHERE s.worker_run_id=run.id
                         AND s.status='waiting_for_child' ORDER BY s.position LIMIT 1))
   FROM worker_runs run WHERE run.worker_id=w.id AND run.status IN ('running','paused','waiting','approval_required')
   ORDER BY run.started_at DESC,run.id DESC LIMIT 1),
  w.template_id,w.template_version,d.retry_at,d.advice
FROM workers w LEFT JOIN worker_schedule_retries d ON d.worker_id=w.id
WHERE ?1 IS NULL OR w.status = ?1
ORDER BY CASE w.status WHEN 'running' THEN 0 WHEN 'needs_attention' THEN 1 WHEN 'failed' THEN 2 ELSE 3 END, w.updated_at DESC
)sql";

// The two workers are opposites: w1 fills almost all optional columns and has a live run, w2
// leaves them NULL. Status ordering puts running (0) before draft (3), so w1 comes first although
// w2 was updated later.
class WorkerRowReadersTest : public testing::UpgradedDatabaseTest {
protected:
    // The last run of w1 is at 100, so its results at 160 and 170 are recent and the one at 60 is
    // not, giving a count of 2. Of its two runs r0 is completed, which leaves r1 as the live one.
    void SetUp() override {
        UpgradedDatabaseTest::SetUp();
        execute(R"sql(
INSERT INTO workers(id,name,purpose,description,status,schedule_type,schedule_config,next_run_at,last_run_at,
                    created_at,updated_at,template_id,template_version)
  VALUES ('w1','Jobs','Find jobs','Daily search','running','daily','{"time":"09:00"}',500,100,1,20,'job-search',3),
         ('w2','Quiet','Nothing',NULL,'draft','manual','{}',NULL,NULL,2,30,NULL,NULL);
INSERT INTO worker_schedule_retries VALUES ('w1',1,900,'The browser is busy.');
INSERT INTO worker_runs(id,worker_id,status,started_at,trigger_type,execution_mode,created_at,resume_at)
  VALUES ('r0','w1','completed',50,'manual','live',50,NULL),('r1','w1','running',150,'schedule','live',150,NULL);
INSERT INTO worker_step_runs(id,worker_run_id,worker_step_id,position,status,started_at,label_snapshot)
  VALUES ('sr1','r1','st1',0,'waiting_for_child',150,'Call helper');
INSERT INTO worker_results(id,worker_id,worker_run_id,title,created_at)
  VALUES ('res0','w1','r0','Old',60),('res1','w1','r1','New',160),('res2','w1','r1','Newer',170);
)sql");
    }
};

TEST_F(WorkerRowReadersTest, SummaryRowsCarryEveryColumnTheLiveRunAndTheScheduleDelay) {
    // An empty optional binds NULL to ?1, which switches the status filter off and lists both
    // workers.
    std::vector<records::Worker> workers = MUST(list(k_summary_query, read_worker_summary_row, std::nullopt));
    ASSERT_EQ(workers.size(), 2u);
    // The schedule configuration stays a string of JSON, as stored, while the live run's text is
    // parsed into an object.
    EXPECT_EQ(records::to_value(workers[0]), nlohmann::json::parse(R"({
        "id":"w1","templateId":"job-search","templateVersion":3,"name":"Jobs","purpose":"Find jobs",
        "description":"Daily search","status":"running","scheduleType":"daily",
        "scheduleConfig":"{\"time\":\"09:00\"}","nextRunAt":500,"lastRunAt":100,"createdAt":1,"updatedAt":20,
        "recentResultCount":2,"browserProfileId":null,
        "currentRun":{"id":"r1","status":"running","resumeAt":null,"executionMode":"live","browserProfileId":null,
                      "pendingBrowserApproval":null,"waitingForCall":"Call helper"},
        "scheduleDelay":{"retryAt":900,"advice":"The browser is busy."}})"));
    // No retry row joins to w2, so its retry time is NULL and the whole delay becomes null. Its
    // missing last run counts as 0, and with no results stored the count is 0 as well.
    EXPECT_EQ(records::to_value(workers[1]), nlohmann::json::parse(R"({
        "id":"w2","templateId":null,"templateVersion":null,"name":"Quiet","purpose":"Nothing","description":null,
        "status":"draft","scheduleType":"manual","scheduleConfig":"{}","nextRunAt":null,"lastRunAt":null,
        "createdAt":2,"updatedAt":30,"recentResultCount":0,"browserProfileId":null,"currentRun":null,
        "scheduleDelay":null})"));
}

TEST(WorkerScheduleDelayTest, IsWrittenRetryAtFirst) {
    // Compared as text and not as parsed JSON, because the order of the keys is the point here.
    EXPECT_EQ(serialize_worker_schedule_delay({900, "The browser is busy."}),
              R"({"retryAt":900,"advice":"The browser is busy."})");
}

TEST_F(WorkerRowReadersTest, SummaryColumnsFailOrDegradeAsTheirAccessorsSay) {
    // Each case replaces the stored row of w2 or one column of the query; the query
    // keeps its positions, so the error names the position and the column.
    struct Case {
        const char* name;
        const char* change;  // run before listing
        // Must match the query's text exactly, commas included, since it is searched for as a
        // plain string.
        const char* column;  // replaced select expression, or empty
        const char* replacement;
        const char* error;  // empty: the listing succeeds
    };
    // A template version must fit an unsigned 32-bit integer: 4294967295 passes, while 4294967296
    // and -1 are refused with the value in the message. X'FF' and X'FE' are blobs that can never
    // be valid UTF-8. The indexes count select columns from zero, so the template version is 15
    // although it is read before the name at 1. The last two cases differ in the row they touch:
    // w2 has no retry time, so its bad advice goes unnoticed, while w1 has one and needs its
    // advice.
    const Case cases[] = {
        {"template version below zero", "UPDATE workers SET template_version=-1 WHERE id='w2'", "", "",
         "Integer -1 out of range at index 15"},
        {"template version above u32", "UPDATE workers SET template_version=4294967296 WHERE id='w2'", "", "",
         "Integer 4294967296 out of range at index 15"},
        {"largest template version", "UPDATE workers SET template_version=4294967295 WHERE id='w2'", "", "", ""},
        {"name that is no text", "UPDATE workers SET name=X'FF' WHERE id='w2'", "", "",
         "Conversion error from type Blob at index: 1, name: name, invalid utf-8 sequence"},
        // The template version is read before the name.
        {"template version read before name",
         "UPDATE workers SET name=X'FF', template_version=-1 WHERE id='w2'", "", "",
         "Integer -1 out of range at index 15"},
        {"schedule config that is no text", "UPDATE workers SET schedule_config=X'FE' WHERE id='w2'", "", "",
         "Conversion error from type Blob at index: 6, name: schedule_config, invalid utf-8 sequence"},
        {"null status", "", "w.status,w.schedule_type", "NULL AS status,w.schedule_type", 
         "Invalid column type Null at index: 4, name: status"},
        // Without a retry time the advice column is never read.
        {"advice unread without retry", "", "d.retry_at,d.advice", "d.retry_at,CASE WHEN d.retry_at IS NULL THEN X'FF' ELSE d.advice END AS advice", ""},
        {"retry without advice", "", "d.retry_at,d.advice", "d.retry_at,CASE WHEN d.retry_at IS NULL THEN d.advice END AS advice",
         "Invalid column type Null at index: 17, name: advice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        execute("SAVEPOINT c");
        // Unused texts are empty strings, never null, because their first character is read here
        // and below.
        if (*c.change)
            execute(c.change);
        // A new copy for each case, so that one replacement does not carry over into the next.
        std::string sql = k_summary_query;
        if (*c.column)
            sql.replace(sql.find(c.column), std::string(c.column).size(), c.replacement);
        // Both workers are listed although the updates touch w2 alone, so a good first row does
        // not save the list from a bad second one.
        auto workers = list(sql, read_worker_summary_row, std::nullopt);
        if (*c.error)
            EXPECT_EQ(workers.error(), c.error);
        else
            EXPECT_TRUE(workers.has_value()) << workers.error();
        // Undoes the case's update, then closes the savepoint, so that its name can be used again.
        execute("ROLLBACK TO c; RELEASE c");
    }
}

// The summary query with another expression in the live run's place.
std::string summary_query_with_live_run(const std::string& expression) {
    // The subquery is cut out by its text, from its opening bracket to the first "LIMIT 1)," after
    // it. The lookup nested inside ends in "LIMIT 1))" and so does not match. Adding 8 of the 9
    // matched characters keeps the comma, and with it the positions of the later columns. The
    // alias gives error messages a short column name.
    std::string sql = k_summary_query;
    size_t start = sql.find("(SELECT json_object('id'");
    size_t end = sql.find("LIMIT 1),", start) + 8;
    return sql.replace(start, end - start, expression + " AS live_run");
}

TEST_F(WorkerRowReadersTest, LiveRunTextThatIsNotJsonGivesNoLiveRunAndIsReadLast) {
    // The closing brace is missing: readable text, but not JSON. The live run then becomes null
    // and the rest of the row is still read, as the count and the delay show.
    std::string sql = summary_query_with_live_run("'{\"id\":\"r1\"'");
    std::vector<records::Worker> workers = MUST(list(sql, read_worker_summary_row, "running"));
    ASSERT_EQ(workers.size(), 1u);
    EXPECT_TRUE(workers[0].current_run.is_null());
    EXPECT_EQ(workers[0].recent_result_count, 2);
    ASSERT_TRUE(workers[0].schedule_delay.has_value());
    EXPECT_EQ(workers[0].schedule_delay->retry_at, 900);

    // Bytes that are no UTF-8 are a failure of the column itself, so this time the list fails
    // instead of losing the live run.
    sql = summary_query_with_live_run("X'FF'");
    EXPECT_EQ(list(sql, read_worker_summary_row, "running").error(),
              "Conversion error from type Blob at index: 13, name: live_run, invalid utf-8 sequence");
    // Now the live run at 13 and the advice at 17 are both bad, and the error names the advice, so
    // the live run is read after it. The replaced text is 19 characters long.
    sql.replace(sql.find("d.retry_at,d.advice"), 19, "d.retry_at,NULL AS advice");
    EXPECT_EQ(list(sql, read_worker_summary_row, "running").error(),
              "Invalid column type Null at index: 17, name: advice");
}

constexpr const char* k_steps_query =
    "SELECT id, worker_id, position, step_type, label, config_json, is_enabled, created_at, updated_at "
    "FROM worker_steps WHERE worker_id = ?1 ORDER BY position, id";

// The flag is stored as 0, 1 and 2 in s1, s2 and s3, and anything but 0 reads as enabled. The rows
// are inserted with s3 first, so the order of the result comes from their positions.
TEST_F(WorkerRowReadersTest, StepsReadTheEnabledFlagAsAnyIntegerOtherThanZero) {
    EXPECT_TRUE(MUST(list(k_steps_query, read_worker_step_row, "w2")).empty());
    execute(R"sql(
INSERT INTO worker_steps(id,worker_id,position,step_type,label,config_json,is_enabled,created_at,updated_at) VALUES
  ('s3','w1',3,'wait_until','Wait','{broken',2,7,8),
  ('s1','w1',1,'open_page','Open','{"url":"https://example.com"}',0,3,4),
  ('s2','w1',2,'extract_links','Links','{}',1,5,6);
)sql");
    std::vector<records::WorkerStep> steps = MUST(list(k_steps_query, read_worker_step_row, "w1"));
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(records::to_value(steps[0]), nlohmann::json::parse(R"({"id":"s1","workerId":"w1","position":1,
        "stepType":"open_page","label":"Open","configJson":"{\"url\":\"https://example.com\"}","isEnabled":false,
        "createdAt":3,"updatedAt":4})"));
    EXPECT_TRUE(steps[1].is_enabled);
    EXPECT_TRUE(steps[2].is_enabled);
    // A step's configuration is handed on as stored, without being parsed, so broken JSON does not
    // fail the row.
    EXPECT_EQ(steps[2].config_json, "{broken");

    struct Case {
        const char* stored;
        const char* error;
    };
    // SQLite keeps 1.5 as REAL and 'yes' as text even in an integer column, since neither converts
    // without loss. The reader refuses both instead of judging whether they are true.
    const Case cases[] = {
        {"1.5", "Invalid column type Real at index: 6, name: is_enabled"},
        {"'yes'", "Invalid column type Text at index: 6, name: is_enabled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // No savepoint is needed: each update overwrites the value of the one before.
        execute(std::string("UPDATE worker_steps SET is_enabled=") + c.stored + " WHERE id='s2'");
        EXPECT_EQ(list(k_steps_query, read_worker_step_row, "w1").error(), c.error);
    }
    // The flag is set back to a good value, so the position is the one bad column left.
    execute("UPDATE worker_steps SET is_enabled=1, position='first' WHERE id='s2'");
    EXPECT_EQ(list(k_steps_query, read_worker_step_row, "w1").error(),
              "Invalid column type Text at index: 2, name: position");
}

// The left join keeps events whose worker is NULL, with a NULL name. The newest come first, and ?1
// limits how many are read.
constexpr const char* k_events_query =
    "SELECT e.id, e.worker_id, e.worker_run_id, w.name, e.event_type, e.message, e.metadata_json, e.created_at "
    "FROM activity_events e LEFT JOIN workers w ON w.id = e.worker_id ORDER BY e.created_at DESC LIMIT ?1";

TEST_F(WorkerRowReadersTest, ActivityEventsWithoutAWorkerHaveNoWorkerName) {
    execute(R"sql(
INSERT INTO activity_events(id,worker_id,worker_run_id,event_type,message,metadata_json,created_at) VALUES
  ('e1',NULL,NULL,'app_started','Tovik started.','{}',10),
  ('e2','w1','r1','worker_completed','Jobs finished.','{"results":2}',20),
  ('e3','w2',NULL,'worker_updated','Quiet changed.','{}',5);
)sql");
    // With a limit of 2 the events at 20 and 10 are returned and e3, at 5, is left out.
    std::vector<records::ActivityEvent> events = MUST(list(k_events_query, read_activity_event_row, 2));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(records::to_value(events[0]), nlohmann::json::parse(R"({"id":"e2","workerId":"w1","workerRunId":"r1",
        "workerName":"Jobs","eventType":"worker_completed","message":"Jobs finished.","metadataJson":"{\"results\":2}",
        "createdAt":20})"));
    EXPECT_EQ(records::to_value(events[1]), nlohmann::json::parse(R"({"id":"e1","workerId":null,"workerRunId":null,
        "workerName":null,"eventType":"app_started","message":"Tovik started.","metadataJson":"{}","createdAt":10})"));

    // The oldest event is spoiled, so the limit has to rise to 3 for the list to reach it and
    // fail.
    execute("UPDATE activity_events SET message=X'FF' WHERE id='e3'");
    EXPECT_EQ(list(k_events_query, read_activity_event_row, 3).error(),
              "Conversion error from type Blob at index: 5, name: message, invalid utf-8 sequence");
}

}  // namespace
}  // namespace tovik::store
