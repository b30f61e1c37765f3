/*
 * Brings the stored batch of a run into line with its attempts. It counts the attempts, finds the
 * batch id or makes one, adds the batch and the job items that are absent, and finally recomputes
 * the totals and status from the items. Inserts that conflict are skipped, so a later call after
 * more attempts extends the same batch. The recount has to come last, because it reads what the
 * inserts left behind.
 */
#include "jobs/application_batches.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "store/time_and_ids/clock.h"
#include "store/time_and_ids/ids.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"

namespace tovik::jobs {

namespace {

struct AttemptedJob {
    std::string queue_item_id;
    int64_t position = 0;
};

// Counts attempts, not jobs, so a job attempted twice counts twice. The worker is checked through
// the queue row that the attempt points to.
Result<int64_t> count_run_attempts(store::Database& connection, std::string_view worker_id,
                                   std::string_view run_id) {
    return store::query_integer(
        connection,
        "SELECT COUNT(*) FROM job_application_attempts a JOIN job_application_queue q ON q.id=a.queue_item_id "
        "WHERE q.worker_id=?1 AND a.worker_run_id=?2",
        worker_id, run_id);
}

// An absent batch is a successful empty answer, kept apart from a store failure, so the caller can
// go on to create one.
Result<std::optional<std::string>> find_batch_id(store::Database& connection, std::string_view worker_id,
                                                 std::string_view run_id) {
    auto statement = TRY(connection.prepare(
        "SELECT id FROM job_application_batches WHERE worker_id=?1 AND originating_run_id=?2"));
    TRY(statement.bind_all(worker_id, run_id));
    if (!TRY(statement.step()))
        return std::optional<std::string>{};
    return std::optional<std::string>(TRY(statement.row().text(0)));
}

// DISTINCT folds several attempts at one queue item into one job. With 3 attempts on 2 jobs,
// count_run_attempts gives 3 and this gives 2 rows.
Result<std::vector<AttemptedJob>> load_attempted_jobs(store::Database& connection, std::string_view worker_id,
                                                      std::string_view run_id) {
    auto statement = TRY(connection.prepare(
        "SELECT DISTINCT q.id,q.position FROM job_application_attempts a JOIN job_application_queue q "
        "ON q.id=a.queue_item_id WHERE q.worker_id=?1 AND a.worker_run_id=?2 ORDER BY q.position,q.id"));
    TRY(statement.bind_all(worker_id, run_id));
    return store::list_rows(statement, [](const store::Row& row) -> Result<AttemptedJob> {
        return AttemptedJob{TRY(row.text(0)), TRY(row.integer(1))};
    });
}

}  // namespace

Result<std::optional<std::string>> ensure_job_application_batch(store::Database& connection,
                                                                std::string_view worker_id, std::string_view run_id) {
    const int64_t attempts = TRY(count_run_attempts(connection, worker_id, run_id));
    if (attempts == 0)
        return std::optional<std::string>{};
    const int64_t now = store::now_ms();
    std::optional<std::string> existing = TRY(find_batch_id(connection, worker_id, run_id));
    // The existing id must be reused: the batch insert below is skipped on conflict, and items
    // written under a fresh id would then point to a batch that was not stored.
    const std::string batch_id = existing ? std::move(*existing) : store::new_id("job-application-batch");

    auto batch = TRY(connection.prepare(
        "INSERT INTO job_application_batches (id,worker_id,originating_run_id,status,total_count,completed_count,"
        "created_at,updated_at) VALUES (?1,?2,?3,'ready',?4,0,?5,?5) ON CONFLICT DO NOTHING"));
    // The attempt count is only a provisional total; the recount replaces it with the number of
    // items.
    TRY(batch.bind_all(batch_id, worker_id, run_id, attempts, now));
    TRY(batch.run());

    // The position is copied when the item is first added. A skipped insert leaves the existing
    // item's position as it was, even if the queue has since been reordered.
    auto item = TRY(connection.prepare(
        "INSERT INTO job_application_batch_items (id,batch_id,queue_item_id,position,status,created_at,updated_at) "
        "VALUES (?1,?2,?3,?4,'ready',?5,?5) ON CONFLICT DO NOTHING"));
    for (const AttemptedJob& job : TRY(load_attempted_jobs(connection, worker_id, run_id))) {
        item.reset();
        TRY(item.bind_all(store::new_id("job-batch-item"), batch_id, job.queue_item_id, job.position, now));
        TRY(item.run());
    }

    // A completed batch of 2 submitted items that gains a ready one ends with total 3, completed
    // 2, status "ready" and no completed_at. SQLite evaluates every right-hand side against the
    // old row, so the order of the assignments does not matter. The status moves only from
    // "completed" to "ready" here; finishing the last item does not complete the batch in this
    // statement.
    auto recount = TRY(connection.prepare(
        "UPDATE job_application_batches AS b SET "
        "total_count=(SELECT COUNT(*) FROM job_application_batch_items i WHERE i.batch_id=b.id),"
        "completed_count=(SELECT COUNT(*) FROM job_application_batch_items i WHERE i.batch_id=b.id "
        "AND i.status IN ('submitted','skipped')),"
        "completed_at=CASE WHEN EXISTS(SELECT 1 FROM job_application_batch_items i WHERE i.batch_id=b.id "
        "AND i.status='ready') THEN NULL ELSE b.completed_at END,"
        "status=CASE WHEN b.status='completed' AND EXISTS(SELECT 1 FROM job_application_batch_items i "
        "WHERE i.batch_id=b.id AND i.status='ready') THEN 'ready' ELSE b.status END,"
        "updated_at=?2 WHERE b.id=?1"));
    TRY(recount.bind_all(batch_id, now));
    TRY(recount.run());
    return std::optional<std::string>(batch_id);
}

}  // namespace tovik::jobs
