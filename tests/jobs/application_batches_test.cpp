// The batch of a run: created with the run's first attempts, one item per attempted job
// in queue order, grown and recounted by later calls.

#include "jobs/application_batches.h"

#include "jobs/jobs_store.h"

namespace tovik::jobs {
namespace {

class ApplicationBatches : public testing::JobStore {
protected:
    // Neither the order of adding (late, first, middle) nor that of the ids (first, late, middle)
    // matches positions 0, 1, 2, so a mix-up of these orders would show in the items.
    void SetUp() override {
        add_worker("w");
        add_run("r", "w");
        add_profile("cp");
        add_queued_job("q-late", "w", "r", 2);
        add_queued_job("q-first", "w", "r", 0);
        add_queued_job("q-middle", "w", "r", 1);
    }

    std::vector<std::string> items() {
        return texts("SELECT queue_item_id || ':' || position || ':' || status FROM job_application_batch_items "
                     "ORDER BY position, queue_item_id");
    }
    // Packs the batch into one text such as "w/r ready 2/0 open": worker and run, status, total
    // over completed, then the completion time, or open when it is null. With any number of rows
    // but one it answers that number, so a second batch shows as a mismatch.
    std::string batch() {
        auto rows = texts("SELECT worker_id || '/' || originating_run_id || ' ' || status || ' ' || total_count || '/' "
                          "|| completed_count || ' ' || coalesce(completed_at, 'open') FROM job_application_batches");
        return rows.size() == 1 ? rows[0] : std::to_string(rows.size()) + " batches";
    }
};

// The only attempt belongs to run other, so r has none of its own, and asking for other under a
// different worker finds nothing either.
TEST_F(ApplicationBatches, ARunWithoutAttemptsGetsNoBatch) {
    add_run("other", "w");
    add_attempt("a", "q-first", "other");
    EXPECT_EQ(MUST(ensure_job_application_batch(db, "w", "r")), std::nullopt);
    EXPECT_EQ(MUST(ensure_job_application_batch(db, "someone-else", "other")), std::nullopt);
    EXPECT_EQ(texts("SELECT id FROM job_application_batches").size(), 0u);
}

// An item takes its job's queue position: q-middle is not attempted, so the positions are 0 and 2
// without renumbering.
TEST_F(ApplicationBatches, OneItemPerAttemptedJobInQueueOrderAndOnceOnly) {
    add_attempt("a1", "q-late", "r");
    add_attempt("a2", "q-first", "r");
    // A second résumé for the same job makes a second attempt but no second item.
    add_profile("cp2");
    sql("INSERT INTO tailored_resumes (id, worker_id, worker_run_id, result_id, candidate_profile_id, job_title, "
        "selected_entry_ids_json, selection_notes_json, rendered_html, created_at, updated_at) VALUES "
        "('resume-again', 'w', 'r', 'result-q-late', 'cp2', 'Job', '[]', '[]', '', 1, 1)");
    add_attempt("a3", "q-late", "r", "resume-again");

    const auto id = MUST(ensure_job_application_batch(db, "w", "r"));
    ASSERT_TRUE(id);
    EXPECT_TRUE(id->starts_with("job-application-batch_"));
    EXPECT_EQ(batch(), "w/r ready 2/0 open");
    EXPECT_EQ(items(), (std::vector<std::string>{"q-first:0:ready", "q-late:2:ready"}));
    EXPECT_TRUE(texts("SELECT id FROM job_application_batch_items")[0].starts_with("job-batch-item_"));

    EXPECT_EQ(MUST(ensure_job_application_batch(db, "w", "r")), id);
    EXPECT_EQ(batch(), "w/r ready 2/0 open");
    EXPECT_EQ(items().size(), 2u);
}

// Submitted and skipped items both count as completed, hence 2/2 and later 3/2. A new ready item
// turns the completed batch back to ready and clears its completion time.
TEST_F(ApplicationBatches, LaterAttemptsGrowTheBatchAndReopenACompletedOne) {
    add_attempt("a1", "q-first", "r");
    add_attempt("a2", "q-middle", "r");
    const auto id = MUST(ensure_job_application_batch(db, "w", "r"));
    sql("UPDATE job_application_batch_items SET status='submitted' WHERE queue_item_id='q-first'");
    sql("UPDATE job_application_batch_items SET status='skipped' WHERE queue_item_id='q-middle'");
    // 77 serves as a marker: seeing it after the next call shows that the completion time was left
    // alone.
    sql("UPDATE job_application_batches SET status='completed', completed_count=2, completed_at=77");

    // Recounting alone leaves a completed batch without ready items as it is.
    EXPECT_EQ(MUST(ensure_job_application_batch(db, "w", "r")), id);
    EXPECT_EQ(batch(), "w/r completed 2/2 77");

    add_attempt("a3", "q-late", "r");
    EXPECT_EQ(MUST(ensure_job_application_batch(db, "w", "r")), id);
    EXPECT_EQ(batch(), "w/r ready 3/2 open");
    EXPECT_EQ(items(), (std::vector<std::string>{"q-first:0:submitted", "q-middle:1:skipped", "q-late:2:ready"}));

    // Another status than completed is kept while ready items come in.
    sql("UPDATE job_application_batches SET status='paused'");
    // With its item gone, q-late is added afresh by the next call, so the paused status meets an
    // incoming ready item and not just a recount.
    sql("DELETE FROM job_application_batch_items WHERE queue_item_id='q-late'");
    MUST(ensure_job_application_batch(db, "w", "r"));
    EXPECT_EQ(batch(), "w/r paused 3/2 open");
}

}  // namespace
}  // namespace tovik::jobs
