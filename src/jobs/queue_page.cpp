/*
 * Serves the queue list by keyset paging and looks up the result behind a single queue item. A
 * page call cleans the search text, binds it with the cursor, reads one row more than a page holds
 * and uses that extra row only as the sign that another page follows. The cursor is the sort key
 * of the last row shown, so the query's ORDER BY, its cursor condition and the cursor fields have
 * to change together.
 */
#include "jobs/queue_page.h"

#include <cstdint>
#include <limits>
#include <string>

#include "store/row_readers/result_row_readers.h"
#include "store/sqlite/statement.h"
#include "support/text.h"

namespace tovik::jobs {

namespace {

// The query's LIMIT 13 is this number plus one; raising one without the other either hides the
// next page or returns short pages.
constexpr std::size_t k_page_size = 12;

// ?1 worker, ?2 active only, ?3 search text in lower case, ?4..?6 the cursor. The first
// page binds the greatest time, so `created_at <= ?4` always bounds the browse index
// (worker_id, created_at DESC, position, id): the scan starts at the cursor instead of
// walking the rows before it.
constexpr std::string_view k_page_query =
    "SELECT q.id,q.worker_run_id,q.result_id,q.job_title,q.company,q.status,q.last_error,q.tailored_resume_id,"
    "q.tailored_cover_letter_id,q.created_at,q.position,q.information_note,"
    "q.status='needs_information' AND EXISTS(SELECT 1 FROM job_application_batch_items i "
    "JOIN job_application_batches b ON b.id=i.batch_id WHERE i.queue_item_id=q.id AND i.status='needs_information' "
    "AND b.worker_id=q.worker_id AND b.originating_run_id=q.worker_run_id AND b.status IN ('paused','ready','active')) "
    "FROM job_application_queue q INDEXED BY idx_job_application_queue_browse "
    "WHERE q.worker_id=?1 AND q.created_at<=?4 "
    "AND (q.created_at<?4 OR q.position>?5 OR (q.position=?5 AND q.id>?6)) "
    "AND (?2=0 OR q.status NOT IN ('submitted','skipped')) "
    "AND (?3='' OR instr(lower(q.job_title),?3)>0 OR instr(lower(coalesce(q.company,'')),?3)>0) "
    "ORDER BY q.created_at DESC,q.position,q.id LIMIT 13";

// Columns are read by index, so a column added to the middle of k_page_query shifts the numbers
// after it.
Result<records::JobApplicationQueueRow> read_page_row(const store::Row& row) {
    records::JobApplicationQueueRow item;
    item.id = TRY(row.text(0));
    item.worker_run_id = TRY(row.text(1));
    item.result_id = TRY(row.text(2));
    item.job_title = TRY(row.text(3));
    item.company = TRY(row.optional_text(4));
    item.status = TRY(row.text(5));
    item.last_error = TRY(row.optional_text(6));
    item.tailored_resume_id = TRY(row.optional_text(7));
    item.tailored_cover_letter_id = TRY(row.optional_text(8));
    item.created_at = TRY(row.integer(9));
    item.position = TRY(row.integer(10));
    item.information_note = TRY(row.optional_text(11));
    // The AND expression yields 0 or 1. It is 1 when the row needs information and an item for it,
    // also needing information, sits in a paused, ready or active batch of the same worker and
    // run.
    item.can_resume = TRY(row.integer(12)) != 0;
    return item;
}

}  // namespace

Result<records::JobApplicationQueuePage> job_application_queue_page(
    store::Database& connection, std::string_view worker_id, std::string_view query, bool active_only,
    const std::optional<records::JobApplicationQueueCursor>& before) {
    query = support::trim_white_space(query);
    // Checked after trimming, so surrounding blanks do not count towards the limit.
    if (support::character_count(query) > 256)
        return fail("Search with 256 characters or fewer.");
    // SQLite's lower() folds ASCII letters only; the search text is folded the same way so
    // that both sides of the comparison agree.
    const std::string needle = support::ascii_lowercase(query);
    // INDEXED BY makes this prepare fail if the browse index does not exist. The search uses
    // instr, so % and _ in the text are ordinary characters and not wildcards.
    auto statement = TRY(connection.prepare(k_page_query));
    // With a cursor of time 500, position 3 and id "b", the page takes 500/3/"c" and anything at
    // 499, but not 500/2. Without a cursor, the largest time and smallest position let the scan
    // begin at the newest row.
    const int64_t created_at = before ? before->created_at : std::numeric_limits<int64_t>::max();
    const int64_t position = before ? before->position : std::numeric_limits<int64_t>::min();
    const std::string id = before ? before->id : std::string();
    TRY(statement.bind_all(worker_id, active_only ? 1 : 0, needle, created_at, position, id));
    records::JobApplicationQueuePage page;
    page.items = TRY(store::list_rows(statement, read_page_row));
    // With 13 rows the last is dropped and the cursor names the 12th, so the 13th opens the next
    // page. Exactly 12 rows give no cursor. The cut has to come before back() is read.
    if (page.items.size() > k_page_size) {
        page.items.resize(k_page_size);
        const records::JobApplicationQueueRow& last = page.items.back();
        page.next_cursor = records::JobApplicationQueueCursor{last.created_at, last.position, last.id};
    }
    return page;
}

Result<records::WorkerResult> get_job_queue_result(store::Database& connection, std::string_view worker_id,
                                                   std::string_view queue_id) {
    // The join and condition are appended to a shared select, which therefore has to use the alias
    // r and have no WHERE of its own.
    auto statement = TRY(connection.prepare(std::string(store::k_worker_result_select) +
                                            " JOIN job_application_queue q ON q.result_id=r.id AND q.worker_id=r.worker_id"
                                            " WHERE q.worker_id=?1 AND q.id=?2"));
    TRY(statement.bind_all(worker_id, queue_id));
    // An unknown id and an item of another worker both end here, with the same message.
    if (!TRY(statement.step()))
        return fail("This job is no longer in the application queue.");
    return store::read_result_listing_row(statement.row(), store::ResultListingScope::worker);
}

}  // namespace tovik::jobs
