// The application queue's data migrations on a store whose rows predate them: 49
// classifies every queued job and its attempts by job board, 50 gives every run with
// attempts its guided-apply batch; each is recorded once and a second upgrade changes
// nothing.

#include "jobs/jobs_store.h"

namespace tovik::upgrade {
namespace {

class QueueMigrations : public jobs::testing::JobStore {
protected:
    // Rows written before migrations 49 and 50 existed: the connector columns hold their
    // defaults and no run has a batch.
    void SetUp() override {
        add_worker("w");
        add_run("r", "w");
        add_run("r2", "w");
        add_profile("cp");
        add_queued_job("q-linkedin", "w", "r", 2, "https://www.linkedin.com/jobs/view/1");
        add_queued_job("q-greenhouse", "w", "r", 0, "https://boards.greenhouse.io/acme/jobs/7");
        add_queued_job("q-indeed", "w", "r", 1, "https://de.indeed.com/viewjob?jk=1");
        add_queued_job("q-unread", "w", "r2", 0, "not an address");
        add_attempt("a-linkedin", "q-linkedin", "r");
        add_attempt("a-greenhouse", "q-greenhouse", "r");
        add_attempt("a-unread", "q-unread", "r2");
        sql("DELETE FROM tovik_schema_migrations WHERE version IN (49, 50)");
    }

    std::vector<std::string> connectors(const char* table) {
        return texts(std::string("SELECT id || ' ' || connector_id || ' ' || connector_mode FROM ") + table +
                     " ORDER BY id");
    }
    // Every row the two migrations write, with every column.
    std::vector<std::string> written_rows() {
        auto rows = texts("SELECT version || name || applied_at FROM tovik_schema_migrations ORDER BY version");
        for (const char* query : {
                 "SELECT id || connector_id || connector_mode || status || updated_at FROM job_application_queue",
                 "SELECT id || connector_id || connector_mode || status || updated_at FROM job_application_attempts",
                 "SELECT id || worker_id || originating_run_id || status || total_count || completed_count || "
                 "created_at || updated_at FROM job_application_batches",
                 "SELECT id || batch_id || queue_item_id || position || status || updated_at FROM "
                 "job_application_batch_items",
             }) {
            auto more = texts(std::string(query) + " ORDER BY 1");
            rows.insert(rows.end(), more.begin(), more.end());
        }
        return rows;
    }
};

TEST_F(QueueMigrations, ClassifyJobsAndBatchRunsOnceEach) {
    EXPECT_EQ(connectors("job_application_queue")[0], "q-greenhouse direct_employer browser_contract_pending");

    MUST(migrate_database(db));

    EXPECT_EQ(connectors("job_application_queue"),
              (std::vector<std::string>{"q-greenhouse greenhouse_hosted browser_contract_pending",
                                        "q-indeed indeed_jobs assisted_only",
                                        "q-linkedin linkedin_jobs manual_handoff",
                                        "q-unread direct_employer browser_contract_pending"}));
    EXPECT_EQ(connectors("job_application_attempts"),
              (std::vector<std::string>{"a-greenhouse greenhouse_hosted browser_contract_pending",
                                        "a-linkedin linkedin_jobs manual_handoff",
                                        "a-unread direct_employer browser_contract_pending"}));
    EXPECT_EQ(texts("SELECT originating_run_id || ' ' || status || ' ' || total_count || '/' || completed_count "
                    "FROM job_application_batches ORDER BY originating_run_id"),
              (std::vector<std::string>{"r ready 2/0", "r2 ready 1/0"}));
    EXPECT_EQ(texts("SELECT i.queue_item_id || ':' || i.position FROM job_application_batch_items i JOIN "
                    "job_application_batches b ON b.id=i.batch_id WHERE b.originating_run_id='r' ORDER BY i.rowid"),
              (std::vector<std::string>{"q-greenhouse:0", "q-linkedin:2"}));
    EXPECT_EQ(texts("SELECT version || ' ' || name FROM tovik_schema_migrations WHERE version IN (49, 50) "
                    "ORDER BY version"),
              (std::vector<std::string>{"49 job_application_connector_classification", "50 guided_apply_batches"}));

    // Once recorded, neither runs again: a later change of the rows stays.
    sql("UPDATE job_application_queue SET connector_id='direct_employer' WHERE id='q-linkedin'");
    sql("DELETE FROM job_application_batches WHERE originating_run_id='r2'");
    const auto upgraded = written_rows();
    MUST(migrate_database(db));
    EXPECT_EQ(written_rows(), upgraded);
}

TEST_F(QueueMigrations, AnUnrecordedBatchMigrationAddsOnlyWhatIsMissing) {
    MUST(migrate_database(db));
    sql("UPDATE job_application_batch_items SET status='submitted' WHERE queue_item_id='q-greenhouse'");
    sql("DELETE FROM job_application_batch_items WHERE queue_item_id='q-linkedin'");
    sql("DELETE FROM tovik_schema_migrations WHERE version=50");

    MUST(migrate_database(db));

    EXPECT_EQ(texts("SELECT queue_item_id || ' ' || status FROM job_application_batch_items WHERE batch_id IN "
                    "(SELECT id FROM job_application_batches WHERE originating_run_id='r') ORDER BY position"),
              (std::vector<std::string>{"q-greenhouse submitted", "q-linkedin ready"}));
    EXPECT_EQ(texts("SELECT total_count || '/' || completed_count FROM job_application_batches WHERE "
                    "originating_run_id='r'"),
              std::vector<std::string>{"2/1"});
    EXPECT_EQ(texts("SELECT COUNT(*) || '' FROM job_application_batches"), std::vector<std::string>{"2"});
    EXPECT_EQ(texts("SELECT COUNT(*) || '' FROM tovik_schema_migrations WHERE version=50"),
              std::vector<std::string>{"1"});
}

}  // namespace
}  // namespace tovik::upgrade
