/*
 * Loads what a worker's task detail shows of its applications: queue items and batches. Queue
 * items come from two reads that share one limit and one row reader, joined with the jobs under
 * way in front. Batches come from a single read without a limit, ordered by a rank given to their
 * status. Any column that fails to read fails the whole list.
 */
#include "jobs/queue_detail.h"

#include <cstdint>
#include <iterator>
#include <string>

#include "store/sqlite/statement.h"

namespace tovik::jobs {

namespace {

// Caps both reads of the queue together, not each one.
constexpr std::int64_t k_most_items = 200;

// The order is a contract with `read_item`, which reads by index from 0 (`id`) to 18
// (`updated_at`); a column added in the middle shifts every index after it. The text ends right
// after the table name, so the next piece may be `INDEXED BY` or `WHERE`.
constexpr std::string_view k_item_columns =
    "SELECT id,worker_id,worker_run_id,result_id,canonical_job_url,status,position,job_title,company,"
    "full_description,connector_id,connector_mode,tailored_resume_id,tailored_cover_letter_id,attempt_count,"
    "information_note,last_error,created_at,updated_at FROM job_application_queue ";

Result<records::JobQueueItem> read_item(const store::Row& row) {
    records::JobQueueItem item;
    item.id = TRY(row.text(0));
    item.worker_id = TRY(row.text(1));
    item.worker_run_id = TRY(row.text(2));
    item.result_id = TRY(row.text(3));
    item.canonical_job_url = TRY(row.text(4));
    item.status = TRY(row.text(5));
    item.position = TRY(row.integer(6));
    item.job_title = TRY(row.text(7));
    item.company = TRY(row.optional_text(8));
    item.full_description = TRY(row.optional_text(9));
    item.connector_id = TRY(row.text(10));
    item.connector_mode = TRY(row.text(11));
    item.tailored_resume_id = TRY(row.optional_text(12));
    item.tailored_cover_letter_id = TRY(row.optional_text(13));
    item.attempt_count = TRY(row.integer(14));
    item.information_note = TRY(row.optional_text(15));
    item.last_error = TRY(row.optional_text(16));
    item.created_at = TRY(row.integer(17));
    item.updated_at = TRY(row.integer(18));
    return item;
}

// `where` is joined into the SQL text, so it must be fixed text from this code, never input. It
// has to use ?1 for the worker, since ?2 is the limit.
Result<std::vector<records::JobQueueItem>> list_items(store::Database& connection, std::string_view where,
                                                      std::string_view worker_id, std::int64_t limit) {
    auto statement = TRY(connection.prepare(std::string(k_item_columns) + std::string(where) +
                                            " ORDER BY created_at DESC,position,id LIMIT ?2"));
    TRY(statement.bind_all(worker_id, limit));
    return store::list_rows(statement, read_item);
}

}  // namespace

Result<std::vector<records::JobQueueItem>> load_job_application_queue(store::Database& connection,
                                                                      std::string_view worker_id) {
    // Two reads instead of one sort on the status: the jobs under way come through the
    // status index and the rest through the browse index, so neither sorts the whole queue.
    auto items = TRY(list_items(connection, "WHERE worker_id=?1 AND status='applying'", worker_id, k_most_items));
    // With 3 jobs under way the second read may return 197; with 200 it is skipped. The cast keeps
    // the subtraction signed.
    const auto left = k_most_items - static_cast<std::int64_t>(items.size());
    if (left > 0) {
        // SQLite refuses to prepare this statement if the named index is gone or unusable, so
        // renaming or dropping the index breaks the load. The condition is the opposite of the
        // first read's, which keeps an item from matching both.
        auto rest = TRY(list_items(connection,
                                   "INDEXED BY idx_job_application_queue_browse WHERE worker_id=?1 AND "
                                   "status<>'applying'",
                                   worker_id, left));
        items.insert(items.end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
    }
    return items;
}

Result<std::vector<records::JobApplicationBatch>> list_job_application_batches(store::Database& connection,
                                                                               std::string_view worker_id) {
    // The rank outweighs age: a paused batch (2) comes before a newer one whose status is not
    // named here (3). `id` settles equal times, so the order is stable between loads.
    auto statement = TRY(connection.prepare(
        "SELECT id,worker_id,originating_run_id,status,total_count,completed_count,current_queue_item_id,created_at,"
        "updated_at FROM job_application_batches WHERE worker_id=?1 "
        "ORDER BY CASE status WHEN 'active' THEN 0 WHEN 'ready' THEN 1 WHEN 'paused' THEN 2 ELSE 3 END,"
        "created_at DESC,id"));
    TRY(statement.bind_all(worker_id));
    return store::list_rows(statement, [](const store::Row& row) -> Result<records::JobApplicationBatch> {
        records::JobApplicationBatch batch;
        batch.id = TRY(row.text(0));
        batch.worker_id = TRY(row.text(1));
        batch.originating_run_id = TRY(row.text(2));
        batch.status = TRY(row.text(3));
        batch.total_count = TRY(row.integer(4));
        batch.completed_count = TRY(row.integer(5));
        // May be null, unlike the other columns, so a batch without a current item still loads.
        batch.current_queue_item_id = TRY(row.optional_text(6));
        batch.created_at = TRY(row.integer(7));
        batch.updated_at = TRY(row.integer(8));
        return batch;
    });
}

}  // namespace tovik::jobs
