// Spot checks of the rules that the upgraded schema itself enforces: cascades and
// RESTRICT references (whose interplay depends on the order of table creation), unique
// keys, and the triggers' effects and messages.

#include <gtest/gtest.h>

#include "store/sqlite/connection.h"
#include "store/row_readers/row_readers.h"
#include "store/temp_folder.h"
#include "store/test_database.h"
#include "upgrade/upgrade_list.h"

namespace tovik::upgrade {
namespace {

using store::Database;

// Each test gets its own migrated database holding two workers. Worker w1 has run r1, whose step
// run s1 has a failed first attempt a1 and a running second attempt a2. Worker w2 has nothing
// attached, so tests can use it for rows that must survive w1 or that need a clean owner.
class SchemaRulesTest : public ::testing::Test {
protected:
    // Declared before the database because members are built in order and destroyed in reverse:
    // the path below needs the folder, and the connection must be gone before the folder is.
    testing::TempFolder folder;
    Database db = testing::create_database(folder / "tovik.sqlite");

    // The upgrade has to run before the seed, which needs its tables. The attempt_count of 2 on s1
    // matches a2's attempt_number, and the trigger tests rely on that match. The step run names
    // step_1 although no such worker step exists yet, so that column is not held to a foreign key.
    void SetUp() override {
        MUST(migrate_database(db));
        MUST(db.execute_batch(R"sql(
INSERT INTO workers(id,name,purpose,created_at,updated_at) VALUES ('w1','Jobs','Find jobs',1,1),('w2','Other','x',1,1);
INSERT INTO worker_runs(id,worker_id,status,started_at,trigger_type,created_at) VALUES ('r1','w1','running',1,'manual',1);
INSERT INTO worker_step_runs(id,worker_run_id,worker_step_id,position,status,started_at,attempt_count)
    VALUES ('s1','r1','step_1',0,'running',1,2);
INSERT INTO worker_step_attempts(id,worker_step_run_id,worker_run_id,attempt_number,status,started_at,created_at)
    VALUES ('a1','s1','r1',1,'failed',1,1),('a2','s1','r1',2,'running',2,2);
)sql"));
    }

    // Gives one string per row, which is why the queries here glue their columns into a single
    // text expression. Joining a null with || makes the whole text null, so columns that may be
    // null are wrapped in coalesce and show up as the word null.
    std::vector<std::string> texts(const std::string& sql) {
        store::Statement statement = MUST(db.prepare(sql));
        return MUST(store::list_rows(statement, store::read_text_row));
    }
    // An aggregate without GROUP BY gives exactly one row even for an empty table, so taking
    // element 0 is always valid. Appending '' turns the number into text, and callers therefore
    // compare with "0" and not 0. The table name is pasted into the SQL and has to be a plain
    // literal.
    std::string count(const std::string& table) { return texts("SELECT count(*) || '' FROM " + table)[0]; }
};

// Builds one row or more in every table that hangs off w1, then removes the worker with a single
// statement. Some of these rows block each other when deleted alone: the next test shows that
// résumé tr1 cannot go while attempt ja1 uses it. Here both belong to w1, so the delete succeeds
// only if the cascade reaches the attempt before the résumé is checked.
TEST_F(SchemaRulesTest, DeletingAWorkerCascadesThroughEveryTableAndPastRestrictReferences) {
    // Parents come before children, because outside a transaction each statement's references are
    // checked as it ends. Plan p1 is superseded so that p2 can be active beside it. The version
    // trial row starts with w2, which stays, and names w1 only in its last value; it is there to
    // check that this reference cascades as well.
    MUST(db.execute_batch(R"sql(
INSERT INTO worker_steps(id,worker_id,position,step_type,label,created_at,updated_at) VALUES ('step_1','w1',0,'open_page','Open',1,1);
INSERT INTO worker_recipes(worker_id,recipe_version,recipe_json,availability_state,created_at,updated_at) VALUES ('w1',1,'{}','ready',1,1);
INSERT INTO responsibility_plan_versions(id,worker_id,version_number,status,plan_json,created_at) VALUES ('p1','w1',1,'superseded','{}',1);
INSERT INTO responsibility_plan_versions(id,worker_id,version_number,parent_version_id,status,plan_json,created_at) VALUES ('p2','w1',2,'p1','active','{}',2);
UPDATE workers SET active_plan_version_id='p2' WHERE id='w1';
INSERT INTO plan_change_events(id,worker_id,plan_version_id,event_type,created_at) VALUES ('e1','w1','p2','plan_activated',1);
INSERT INTO plan_action_snapshots VALUES ('p2','{}');
INSERT INTO plan_execution_decisions(id,worker_run_id,plan_version_id,plan_step_id,decision,reason,created_at) VALUES ('d1','r1','p2','n','run','because',1);
INSERT INTO worker_results(id,worker_id,worker_run_id,title,created_at) VALUES ('res1','w1','r1','Job',1);
INSERT INTO activity_events(id,worker_id,worker_run_id,event_type,message,created_at) VALUES ('ev1','w1','r1','worker_started','Started.',1);
INSERT INTO worker_information_requests(id,worker_id,worker_run_id,question,created_at) VALUES ('q1','w1','r1','Which city?',1);
INSERT INTO responsibility_memories(id,worker_id,question_key,answer_json,source_request_id,created_at,updated_at) VALUES ('m1','w1','city','"Oslo"','q1',1,1);
INSERT INTO candidate_profiles(id,label,original_filename,mime_type,stored_path,content_hash,byte_size,created_at,updated_at)
    VALUES ('cp1','Me','cv.pdf','application/pdf','cv.pdf','hash',10,1,1);
INSERT INTO worker_candidate_profiles VALUES ('w1','cp1',1,1,1);
INSERT INTO tailored_resumes(id,worker_id,worker_run_id,result_id,candidate_profile_id,job_title,selected_entry_ids_json,selection_notes_json,rendered_html,created_at,updated_at)
    VALUES ('tr1','w1','r1','res1','cp1','Job','[]','[]','<p>',1,1);
INSERT INTO tailored_resume_versions(id,tailored_resume_id,version_number,origin,resume_json,rendered_html,created_at) VALUES ('trv1','tr1',1,'ai','{}','<p>',1);
INSERT INTO job_application_queue(id,worker_id,worker_run_id,result_id,canonical_job_url,position,job_title,tailored_resume_id,created_at,updated_at)
    VALUES ('jq1','w1','r1','res1','https://jobs.example/1',0,'Job','tr1',1,1);
INSERT INTO job_application_attempts(id,queue_item_id,worker_run_id,tailored_resume_id,approved_profile_snapshot_json,created_at,updated_at)
    VALUES ('ja1','jq1','r1','tr1','{}',1,1);
INSERT INTO job_application_batches(id,worker_id,originating_run_id,current_queue_item_id,created_at,updated_at) VALUES ('b1','w1','r1','jq1',1,1);
INSERT INTO job_application_batch_items(id,batch_id,queue_item_id,position,created_at,updated_at) VALUES ('bi1','b1','jq1',0,1,1);
INSERT INTO tailored_cover_letters(id,worker_id,worker_run_id,result_id,candidate_profile_id,job_title,rendered_html,created_at,updated_at)
    VALUES ('cl1','w1','r1','res1','cp1','Job','<p>',1,1);
INSERT INTO task_marketplace_packages(id,version,category,name,summary,package_json,source_worker_id,created_at,updated_at)
    VALUES ('pkg',1,'jobs','Pkg','S','{}','w1',1,1);
INSERT INTO task_marketplace_signed_receipts VALUES ('pkg',1,'{}','rd','ld',1,'w1');
INSERT INTO task_library_installations VALUES ('w1','pkg',1,NULL,1);
INSERT INTO marketplace_signed_plan_bindings VALUES ('p2','w1','pkg',1,'pd','rd','ld','creator');
INSERT INTO marketplace_signed_bundle_members VALUES ('w1','pkg',1,'pd','child-1','w2','v1','cd',1);
INSERT INTO task_library_version_trials VALUES ('w2','pkg',2,'d','w1');
INSERT INTO local_execution_sessions VALUES ('r1','local-run:r1','w1','running',1);
INSERT INTO repeat_item_runs(parent_step_run_id,worker_run_id,profile_id,attempt_number,config_json,item_count,failure_policy,status,created_at)
    VALUES ('s1','r1','local-run:r1',1,'{}',1,'pause','active',1);
INSERT INTO marketplace_run_authorities VALUES ('r1','w1','p2','id','{}',1);
)sql"));
    // The guard test further down shows that a direct DELETE of a plan's signed binding or of a
    // run's authority is refused by a trigger. This delete also removes such rows, so it checks
    // that those guards let a row go when its plan or run is being deleted.
    MUST(db.execute("DELETE FROM workers WHERE id='w1'"));
    // Nothing in this test hangs rows of these tables on w2 alone, so zero is the right count for
    // each of them. A new table that belongs to a worker needs both a row in the batch above and
    // its name here, since an empty table would pass without testing anything.
    for (const char* table :
         {"worker_steps", "worker_recipes", "responsibility_plan_versions", "plan_change_events",
          "plan_action_snapshots", "plan_execution_decisions", "worker_runs", "worker_step_runs",
          "worker_step_attempts", "worker_results", "activity_events", "worker_information_requests",
          "responsibility_memories", "worker_candidate_profiles", "tailored_resumes",
          "tailored_resume_versions", "job_application_queue", "job_application_attempts",
          "job_application_batches", "job_application_batch_items", "tailored_cover_letters",
          "task_library_installations", "marketplace_signed_plan_bindings",
          "task_library_version_trials", "local_execution_sessions", "repeat_item_runs",
          "marketplace_run_authorities", "marketplace_signed_bundle_members"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(count(table), "0");
    }
    // What the worker only pointed at stays, with the reference cleared.
    EXPECT_EQ(count("candidate_profiles"), "1");
    // The single expected element checks two things at once: the package row is still there, and
    // its source worker is null. Had the row been deleted, the list would be empty.
    EXPECT_EQ(texts("SELECT coalesce(source_worker_id,'null') FROM task_marketplace_packages"),
              std::vector<std::string>{"null"});
    // The receipt was written with w1 as its last value. It outlives the worker as the package
    // does, losing only that reference.
    EXPECT_EQ(texts("SELECT coalesce(imported_worker_id,'null') FROM task_marketplace_signed_receipts"),
              std::vector<std::string>{"null"});
}

// Works in three stages on the same rows: statements that must be refused, close neighbours of
// them that must be accepted, and then deletes that become possible once the blocking row is gone.
// The later stages depend on the refused statements having left nothing behind.
TEST_F(SchemaRulesTest, RestrictAndUniqueRulesRefuseWithTheStoresText) {
    // Each row is there to be collided with or to block something. Attempt ja1 holds résumé tr1,
    // the pack item holds package pkg, w2's steps fill positions 0 to 2, and p1 is already w2's
    // active plan. Queue item jq1 ties w1 to result res1.
    MUST(db.execute_batch(R"sql(
INSERT INTO worker_results(id,worker_id,worker_run_id,title,created_at) VALUES ('res1','w1','r1','Job',1);
INSERT INTO candidate_profiles(id,label,original_filename,mime_type,stored_path,content_hash,byte_size,created_at,updated_at)
    VALUES ('cp1','Me','cv.pdf','application/pdf','cv.pdf','hash',10,1,1);
INSERT INTO tailored_resumes(id,worker_id,worker_run_id,result_id,candidate_profile_id,job_title,selected_entry_ids_json,selection_notes_json,rendered_html,created_at,updated_at)
    VALUES ('tr1','w1','r1','res1','cp1','Job','[]','[]','<p>',1,1);
INSERT INTO job_application_queue(id,worker_id,worker_run_id,result_id,canonical_job_url,position,job_title,tailored_resume_id,created_at,updated_at)
    VALUES ('jq1','w1','r1','res1','u',0,'Job','tr1',1,1);
INSERT INTO job_application_attempts(id,queue_item_id,worker_run_id,tailored_resume_id,approved_profile_snapshot_json,created_at,updated_at)
    VALUES ('ja1','jq1','r1','tr1','{}',1,1);
INSERT INTO task_marketplace_packages(id,version,category,name,summary,package_json,created_at,updated_at) VALUES ('pkg',1,'c','n','s','{}',1,1);
INSERT INTO task_marketplace_packs(id,version,name,summary,category,manifest_json,content_digest,created_at,updated_at) VALUES ('pack',1,'n','s','c','{}','d',1,1);
INSERT INTO task_marketplace_pack_items VALUES ('pack',1,0,'pkg',1);
INSERT INTO worker_steps(id,worker_id,position,step_type,label,created_at,updated_at) VALUES
    ('st0','w2',0,'wait','a',1,1),('st1','w2',1,'wait','b',1,1),('st2','w2',2,'wait','c',1,1);
INSERT INTO responsibility_plan_versions(id,worker_id,version_number,status,plan_json,created_at) VALUES ('p1','w2',1,'active','{}',1);
)sql"));
    // The error is compared as a whole, so it must be SQLite's exact wording. For a unique rule
    // SQLite lists the indexed columns: the second active plan is reported under worker_id alone,
    // while a draft for the same worker is accepted below, which shows that the rule covers only
    // active rows.
    struct Case {
        const char* name;
        const char* sql;
        const char* error;
    } const cases[] = {
        {"profile in use", "DELETE FROM candidate_profiles WHERE id='cp1'", "FOREIGN KEY constraint failed"},
        {"résumé with an attempt", "DELETE FROM tailored_resumes WHERE id='tr1'", "FOREIGN KEY constraint failed"},
        {"package listed in a pack", "DELETE FROM task_marketplace_packages WHERE id='pkg'", "FOREIGN KEY constraint failed"},
        {"occupied step position", "INSERT INTO worker_steps(id,worker_id,position,step_type,label,created_at,updated_at) VALUES ('st9','w2',1,'wait','x',1,1)",
         "UNIQUE constraint failed: worker_steps.worker_id, worker_steps.position"},
        {"second active plan", "INSERT INTO responsibility_plan_versions(id,worker_id,version_number,status,plan_json,created_at) VALUES ('p2','w2',2,'active','{}',1)",
         "UNIQUE constraint failed: responsibility_plan_versions.worker_id"},
        {"same data store twice", "INSERT INTO browser_profiles VALUES ('a','n','s','u','store','ready',NULL,1,1),('b','n','s','u','store','ready',NULL,1,1)",
         "UNIQUE constraint failed: browser_profiles.data_store_identifier"},
        {"two global memories", "INSERT INTO responsibility_memories(id,question_key,answer_json,created_at,updated_at) VALUES ('g1','city','1',1,1),('g2','city','2',1,1)",
         "UNIQUE constraint failed: responsibility_memories.question_key"},
        {"same queue item twice", "INSERT INTO job_application_queue(id,worker_id,worker_run_id,result_id,canonical_job_url,position,job_title,created_at,updated_at) VALUES ('jq2','w1','r1','res1','u',1,'Job',1,1)",
         "UNIQUE constraint failed: job_application_queue.worker_id, job_application_queue.result_id"},
    };
    // SQLite undoes the whole statement when one of its rows fails. The two global memories case
    // therefore leaves neither g1 nor g2 behind, although g1 by itself was acceptable. The batch
    // after this loop inserts g1 for real and would collide if the first row had stayed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(db.execute_batch(c.sql).error(), c.error);
    }
    // A global memory and a worker's memory may share a key; a draft may stand beside the
    // active version; moving a block of steps out of the way and back keeps positions unique.
    MUST(db.execute_batch(
        "INSERT INTO responsibility_memories(id,worker_id,question_key,answer_json,created_at,updated_at) "
        "VALUES ('g1',NULL,'city','1',1,1),('m1','w2','city','2',1,1);"
        "INSERT INTO responsibility_plan_versions(id,worker_id,version_number,status,plan_json,created_at) "
        "VALUES ('p2','w2',2,'draft','{}',1);"
        "UPDATE worker_steps SET position=position+100000 WHERE worker_id='w2' AND position>=1;"
        "UPDATE worker_steps SET position=position-99999 WHERE worker_id='w2' AND position>=100001;"));
    // Uniqueness is checked as each row is updated, so adding 1 directly could collide with a
    // neighbour that has not moved yet. Going through a far range avoids this: st1 goes from 1 to
    // 100001 and then, less 99999, to 2; st2 goes from 2 to 100002 to 3. Step st0 stays at 0, and
    // position 1 is left free for a new step.
    EXPECT_EQ(texts("SELECT group_concat(id || ':' || position, ',') FROM (SELECT * FROM worker_steps ORDER BY position)"),
              std::vector<std::string>{"st0:0,st1:2,st2:3"});
    // Without an attempt the résumé goes, clearing the queue item's reference.
    MUST(db.execute_batch("DELETE FROM job_application_attempts; DELETE FROM tailored_resumes WHERE id='tr1';"));
    // The same delete of tr1 was refused in the cases above while ja1 existed. The queue item does
    // not block it, and the one expected row shows that jq1 itself stays.
    EXPECT_EQ(texts("SELECT coalesce(tailored_resume_id,'null') FROM job_application_queue"),
              std::vector<std::string>{"null"});
    // Deleting the pack version takes its items with it.
    MUST(db.execute("DELETE FROM task_marketplace_packs WHERE id='pack'"));
    // The item blocks deletion from the package's side but follows the pack when that is deleted,
    // so the two references of this one table behave in opposite ways.
    EXPECT_EQ(count("task_marketplace_pack_items"), "0");
    // A plan version named as parent or by change events leaves them with a null reference.
    MUST(db.execute_batch(
        "INSERT INTO responsibility_plan_versions(id,worker_id,version_number,parent_version_id,status,plan_json,created_at) VALUES ('p3','w2',3,'p1','draft','{}',1);"
        "INSERT INTO plan_change_events(id,worker_id,plan_version_id,event_type,created_at) VALUES ('e','w2','p1','x',1);"
        "DELETE FROM responsibility_plan_versions WHERE id='p1';"));
    // p1 was the active version and still can be deleted, because neither its child nor its
    // history blocks it. Version p3 must survive its parent, or the query would give no row at
    // all.
    EXPECT_EQ(texts("SELECT coalesce(parent_version_id,'null') FROM responsibility_plan_versions WHERE id='p3'"),
              std::vector<std::string>{"null"});
    // The event is the only one in the table, so one null means that the history entry outlived
    // the version it describes.
    EXPECT_EQ(texts("SELECT coalesce(plan_version_id,'null') FROM plan_change_events"),
              std::vector<std::string>{"null"});
}

// When a step run changes status, the triggers update only the attempt whose number equals the
// run's attempt_count. The test takes three step runs through different moves: one that completes,
// one that goes back to the queue, and one that fails without ever having run.
TEST_F(SchemaRulesTest, AttemptTriggersFollowTheirStepRun) {
    MUST(db.execute("UPDATE worker_step_runs SET status='completed', completed_at=77 WHERE id='s1'"));
    // With attempt_count 2 the change reaches a2, which takes both the status and the time 77 from
    // the step run. The earlier attempt a1 keeps its failed status and its empty completion time.
    EXPECT_EQ(texts("SELECT id || ':' || status || ':' || coalesce(completed_at,'null') FROM worker_step_attempts ORDER BY id"),
              (std::vector<std::string>{"a1:failed:null", "a2:completed:77"}));

    // Step run s2 goes from running back to queued with no error message. Its attempt has to stay
    // open, since nothing says that it failed.
    MUST(db.execute_batch(
        "INSERT INTO worker_step_runs(id,worker_run_id,worker_step_id,position,status,started_at,attempt_count) VALUES ('s2','r1','x',1,'running',1,1);"
        "INSERT INTO worker_step_attempts(id,worker_step_run_id,worker_run_id,attempt_number,status,started_at,created_at) VALUES ('b1','s2','r1',1,'running',1,1);"
        "UPDATE worker_step_runs SET status='queued' WHERE id='s2';"));
    EXPECT_EQ(texts("SELECT status FROM worker_step_attempts WHERE id='b1'"), std::vector<std::string>{"running"});
    // The first update only puts s2 back to running, so that the second is again a move from
    // running to queued. The sole difference from the earlier move is the error message, and that
    // makes it count as a failed attempt.
    MUST(db.execute_batch("UPDATE worker_step_runs SET status='running' WHERE id='s2';"
                          "UPDATE worker_step_runs SET status='queued', error_message='Timed out' WHERE id='s2';"));
    // The step run is queued but its attempt ends as failed. No completion time was given, so the
    // trigger supplies one itself; the test can only ask whether it is above zero, and that
    // comparison prints as 1. A null time would make the whole text null and fail the check.
    EXPECT_EQ(texts("SELECT status || ':' || error_message || ':' || (completed_at > 0) FROM worker_step_attempts WHERE id='b1'"),
              std::vector<std::string>{"failed:Timed out:1"});

    // Step run s3 is queued when it fails, so it was never under way. The trigger for ended steps
    // acts on moves out of running or waiting, and attempt c1 is left as it was.
    MUST(db.execute_batch(
        "INSERT INTO worker_step_runs(id,worker_run_id,worker_step_id,position,status,started_at,attempt_count) VALUES ('s3','r1','x',2,'queued',0,1);"
        "INSERT INTO worker_step_attempts(id,worker_step_run_id,worker_run_id,attempt_number,status,started_at,created_at) VALUES ('c1','s3','r1',1,'running',1,1);"
        "UPDATE worker_step_runs SET status='failed' WHERE id='s3';"));
    EXPECT_EQ(texts("SELECT status FROM worker_step_attempts WHERE id='c1'"), std::vector<std::string>{"running"});
}

// What counts as an edit is a write that changes updated_at or the active plan. A new name alone
// leaves the retry in place, so code that edits a worker must also move updated_at for the pending
// retry to be dropped.
TEST_F(SchemaRulesTest, AnyEditOfTheWorkerClearsItsScheduleRetry) {
    MUST(db.execute("INSERT INTO worker_schedule_retries VALUES ('w2',1,5,'advice')"));
    MUST(db.execute("UPDATE workers SET name='Renamed' WHERE id='w2'"));
    EXPECT_EQ(count("worker_schedule_retries"), "1");
    MUST(db.execute("UPDATE workers SET name='Again', updated_at=2 WHERE id='w2'"));
    EXPECT_EQ(count("worker_schedule_retries"), "0");
    MUST(db.execute("INSERT INTO worker_schedule_retries VALUES ('w2',1,5,'advice')"));
    // The retry was inserted again because the previous update removed it. This time updated_at is
    // untouched and the plan reference alone does the clearing. No plan called p exists, so the
    // column accepts an id without a matching row.
    MUST(db.execute("UPDATE workers SET active_plan_version_id='p' WHERE id='w2'"));
    EXPECT_EQ(count("worker_schedule_retries"), "0");
}

TEST_F(SchemaRulesTest, GuardTriggersRefuseWithTheirMessages) {
    // The three runs stand for the three states a run can be in: r2 has a local session, r3 is
    // held by the browser of profile_1, and r1 has neither. Run r1 belongs to w1 while the others
    // belong to w2, and it is also a call root, which the last case needs.
    MUST(db.execute_batch(R"sql(
INSERT INTO browser_profiles VALUES ('profile_1','n','s','u','store1','ready',NULL,1,1);
INSERT INTO worker_runs(id,worker_id,status,started_at,trigger_type,created_at) VALUES ('r2','w2','running',1,'manual',1),('r3','w2','running',1,'manual',1);
INSERT INTO local_execution_sessions VALUES ('r2','local-run:r2','w2','running',1);
INSERT INTO browser_runtime_state(profile_id,worker_id,run_id,updated_at) VALUES ('profile_1','w2','r3',1);
INSERT INTO task_marketplace_packages(id,version,category,name,summary,package_json,created_at,updated_at) VALUES ('pkg',1,'c','n','s','{}',1,1);
INSERT INTO task_marketplace_signed_receipts VALUES ('pkg',1,'{}','rd','ld',1,NULL);
INSERT INTO responsibility_plan_versions(id,worker_id,version_number,status,plan_json,created_at) VALUES ('p1','w2',1,'active','{}',1);
INSERT INTO marketplace_signed_plan_bindings VALUES ('p1','w2','pkg',1,'pd','rd','ld','creator');
INSERT INTO task_marketplace_report_requests(request_key,connection_id,account_id,input_json,created_at) VALUES ('k','c','a','{}',1);
INSERT INTO task_callable_versions VALUES ('v1','w2',1,'d','{}',1);
INSERT INTO marketplace_run_authorities VALUES ('r2','w2',NULL,'id','{}',1);
INSERT INTO task_call_roots VALUES ('r1',0,0,1);
)sql"));
    // Each session case breaks one rule and keeps the others, so the message shows which rule
    // answered. Run r1 with w2 has a correct session id but the wrong owner; 'local-run:x' has the
    // right owner but the wrong id. That second message comes from a CHECK and quotes its
    // expression, so rewording the expression in the schema changes the text expected here.
    struct Case {
        const char* name;
        const char* sql;
        const char* error;
    } const cases[] = {
        {"session for another worker's run", "INSERT INTO local_execution_sessions VALUES ('r1','local-run:r1','w2','running',1)",
         "Local execution needs its exact owning run"},
        {"session for a browser run", "INSERT INTO local_execution_sessions VALUES ('r3','local-run:r3','w2','running',1)",
         "A run cannot own both local and browser execution"},
        {"session id not the run's", "INSERT INTO local_execution_sessions VALUES ('r1','local-run:x','w1','running',1)",
         "CHECK constraint failed: runtime_id = 'local-run:' || run_id"},
        {"moving a session", "UPDATE local_execution_sessions SET run_id='r3' WHERE run_id='r2'",
         "Execution ownership cannot change"},
        {"browser takes a local run", "UPDATE browser_runtime_state SET run_id='r2' WHERE profile_id='profile_1'",
         "A local run cannot acquire browser execution"},
        {"changing a binding", "UPDATE marketplace_signed_plan_bindings SET creator_id='x'",
         "Signed plan provenance is immutable"},
        {"deleting a binding", "DELETE FROM marketplace_signed_plan_bindings",
         "A saved plan retains its signed release"},
        {"changing a report", "UPDATE task_marketplace_report_requests SET input_json='[]'",
         "Report requests are immutable"},
        {"changing a callable version", "UPDATE task_callable_versions SET digest='x'",
         "Callable versions are immutable; publish a new version."},
        {"deleting a callable version", "DELETE FROM task_callable_versions",
         "Callable versions are retained for pinned callers and history."},
        {"changing a run authority", "UPDATE marketplace_run_authorities SET authority_json='[]'",
         "Run website authority is immutable"},
        {"deleting a run authority", "DELETE FROM marketplace_run_authorities",
         "Run website authority cannot be removed while its run exists"},
        {"attempt of a call root without a charge",
         "INSERT INTO worker_step_attempts(id,worker_step_run_id,worker_run_id,attempt_number,status,started_at,created_at) VALUES ('a3','s1','r1',3,'running',1,1)",
         "Callable action attempt requires an atomic budget charge"},
    };
    // A refused statement changes nothing, so the cases do not depend on their order, and the
    // report and the session are still there for the updates after the loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(db.execute(c.sql).error(), c.error);
    }
    // A report can still receive its answer; only control state of a session may change.
    MUST(db.execute("UPDATE task_marketplace_report_requests SET response_json='{}', completed_at=2"));
    // Naming neither the run nor the worker is what lets this update through, in contrast to the
    // case above that tried to move the session to r3.
    MUST(db.execute("UPDATE local_execution_sessions SET control_state='paused', updated_at=2"));
    // The view puts both kinds of execution in one list. The local session appears under its
    // runtime id, so its line reads local-run:r2, then local; the browser's line uses the profile
    // id. A paused session is still listed.
    EXPECT_EQ(texts("SELECT profile_id || ':' || runtime_kind FROM execution_runtime_bindings ORDER BY 1"),
              (std::vector<std::string>{"local-run:r2:local", "profile_1:browser"}));
}

// A new plan version of a worker whose plan is signed gets a copy of that binding from a trigger,
// with no insert by the caller. The test also checks the limits of this: another worker's plan
// gets none, and a binding that was written first is kept.
TEST_F(SchemaRulesTest, NewPlanVersionsInheritTheSignedBinding) {
    // The installation says version 1 with its own digest while p1's binding says version 2 with
    // payload2. The two differ on purpose, so the results show which source was read. The binding
    // has to be in place before p2 is inserted, because the copy is made at that moment.
    MUST(db.execute_batch(R"sql(
INSERT INTO task_marketplace_packages(id,version,category,name,summary,package_json,created_at,updated_at) VALUES ('pkg',1,'c','n','s','{}',1,1),('pkg',2,'c','n','s','{}',1,1);
INSERT INTO task_marketplace_signed_receipts VALUES ('pkg',1,'{}','rd','ld',1,NULL),('pkg',2,'{}','rd2','ld2',1,NULL);
INSERT INTO task_library_installations VALUES ('w2','pkg',1,'installed-digest',5);
INSERT INTO responsibility_plan_versions(id,worker_id,version_number,status,plan_json,created_at) VALUES ('p1','w2',1,'active','{}',1);
UPDATE workers SET active_plan_version_id='p1' WHERE id='w2';
INSERT INTO marketplace_signed_plan_bindings VALUES ('p1','w2','pkg',2,'payload2','rd2','ld2','creator');
INSERT INTO responsibility_plan_versions(id,worker_id,version_number,status,plan_json,created_at) VALUES ('p2','w2',2,'draft','{}',2);
INSERT INTO responsibility_plan_versions(id,worker_id,version_number,status,plan_json,created_at) VALUES ('o1','w1',1,'draft','{}',2);
)sql"));
    // p2 repeats p1's version and digest although its insert mentioned neither. Plan o1 is missing
    // from the list because w1 has no signed binding to copy.
    EXPECT_EQ(texts("SELECT plan_version_id || ':' || package_version || ':' || payload_digest FROM "
                    "marketplace_signed_plan_bindings ORDER BY 1"),
              (std::vector<std::string>{"p1:2:payload2", "p2:2:payload2"}));
    // The effective installation follows the active plan's binding.
    EXPECT_EQ(texts("SELECT package_version || ':' || reviewed_digest FROM marketplace_effective_installations"),
              std::vector<std::string>{"2:payload2"});
    // A binding may be written before its plan version inside one transaction.
    MUST(db.execute_batch(
        "BEGIN IMMEDIATE;"
        "INSERT INTO marketplace_signed_plan_bindings VALUES ('p9','w2','pkg',1,'pd','rd','ld','creator');"
        "INSERT INTO responsibility_plan_versions(id,worker_id,version_number,status,plan_json,created_at) VALUES ('p9','w2',9,'draft','{}',3);"
        "COMMIT;"));
    // Deleting the plan version takes its binding along.
    MUST(db.execute("DELETE FROM responsibility_plan_versions WHERE id='p9'"));
    // The bindings left are those of p1 and p2. The binding of p9 could precede its plan only
    // because the reference is checked at COMMIT; as a statement of its own it would have been
    // checked at once. A direct delete of a binding is refused, but here it goes with its plan.
    EXPECT_EQ(count("marketplace_signed_plan_bindings"), "2");
}

}  // namespace
}  // namespace tovik::upgrade
