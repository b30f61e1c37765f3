/*
 * Turns a page's report into a row update for the posting being read. The report is parsed before
 * the transaction begins, so unreadable JSON never takes the write lock. Inside it, the attempt is
 * checked first, then the row, and the description's length alone picks the outcome.
 */
#include "runs/jobs/job_posting_store.h"

#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "json/value_helpers.h"
#include "store/time_and_ids/clock.h"
#include "store/sqlite/query.h"
#include "store/sqlite/transaction.h"
#include "support/text.h"

namespace tovik::runs {

namespace {

using tovik::json::text_member;

// Text of only white space counts as missing, so "  " gives none and a title already stored
// survives.
std::optional<std::string> trimmed_member(const nlohmann::json& record, const char* key) {
    const std::string* value = text_member(record, key);
    if (!value)
        return std::nullopt;
    std::string_view trimmed = support::trim_white_space(*value);
    if (trimmed.empty())
        return std::nullopt;
    return std::string(trimmed);
}

struct ReadingRow {
    std::string id;
    std::string result_id;
};

}  // namespace

// A missing report is parsed as "{}", which yields an empty description and so ends as
// 'needs_attention' rather than as an error.
Result<PostingRecord> read_posting_record(const std::optional<std::string>& output_json) {
    auto parsed = json::parse(output_json ? *output_json : std::string("{}"));
    if (!parsed)
        return fail("The job posting details were unreadable");
    const std::string* description = text_member(*parsed, "description");
    const std::string* url = text_member(*parsed, "url");
    return PostingRecord{description ? support::collapse_white_space(*description) : std::string(),
                         trimmed_member(*parsed, "title"), trimmed_member(*parsed, "company"),
                         url ? *url : std::string()};
}

Result<> store_job_posting_read(store::Database& connection, const StepAttemptIdentity& attempt,
                                std::string_view queue_item_id, const std::optional<std::string>& output_json,
                                const std::optional<std::string>& error) {
    PostingRecord posting = TRY(read_posting_record(output_json));
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    TRY(accept_live_step_response(connection, attempt));
    // Requiring 'reading_posting' lets just one report settle a posting: both updates below move
    // the row out of that status, so a later page report or time limit finds no row and fails
    // here.
    auto reading = TRY(store::query_row(
        connection,
        "SELECT id,result_id FROM job_application_queue WHERE worker_run_id=?1 AND id=?2 AND "
        "status='reading_posting'",
        [](const store::Row& row) -> Result<ReadingRow> { return ReadingRow{TRY(row.text(0)), TRY(row.text(1))}; },
        attempt.run_id, queue_item_id));
    if (!reading)
        return fail("The loaded posting no longer matches an active queue item");
    std::int64_t now = store::now_ms();
    // The size is in bytes after collapsing: 120 passes, 119 does not. An `error` sent along with
    // a complete description is ignored.
    if (posting.description.size() >= k_complete_description_bytes) {
        TRY(store::execute(connection,
                           "UPDATE job_application_queue SET status='detail_ready',company=?2,full_description=?3,"
                           "detail_source=?4,detail_captured_at=?5,job_title=COALESCE(?6,job_title),updated_at=?5 "
                           "WHERE id=?1",
                           reading->id, posting.company, posting.description, posting.url, now, posting.title));
        // Shares the transaction with the queue row, so the saved result and the row's description
        // change together or not at all.
        TRY(store::execute(connection, "UPDATE worker_results SET content=?2 WHERE id=?1", reading->result_id,
                           posting.description));
    } else {
        TRY(store::execute(connection,
                           "UPDATE job_application_queue SET status='needs_attention',last_error=COALESCE(last_error,"
                           "?2),updated_at=?3 WHERE id=?1",
                           reading->id, error.value_or(std::string(k_incomplete_job_description)), now));
    }
    return transaction.commit();
}

}  // namespace tovik::runs
