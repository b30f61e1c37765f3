/*
 * Loads a run's saved results into memory, sifts them by metadata and address, and inserts the
 * remaining ones into the queue under one timestamp. The conflict clause makes a repeated call add
 * only what is not queued yet. An error stops the loop midway, and rows inserted before it are
 * undone only by a transaction of the caller.
 */
#include "jobs/job_queue_fill.h"

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "jobs/job_board.h"
#include "json/parse.h"
#include "store/time_and_ids/clock.h"
#include "store/time_and_ids/ids.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "support/url.h"

namespace tovik::jobs {

namespace {

struct SavedResult {
    std::string id;
    std::string title;
    std::string source_url;
    std::string metadata;
};

// Null metadata is read as empty text, which holds no JSON object, so such a result is skipped
// rather than failing the run.
Result<SavedResult> read_saved_result(const store::Row& row) {
    return SavedResult{TRY(row.text(0)), TRY(row.optional_text(1)).value_or(""), TRY(row.text(2)),
                       TRY(row.optional_text(3)).value_or("")};
}

// Metadata that does not parse, is not an object or lacks the key counts as no job. The value must
// match exactly: {"resultKind":"Job_Match"} is not queued.
bool is_job_match(std::string_view metadata) {
    auto value = tovik::json::parse(metadata);
    if (!value || !value->is_object())
        return false;
    auto kind = value->find("resultKind");
    return kind != value->end() && *kind == "job_match";
}

}  // namespace

Result<std::int64_t> queue_run_job_results(store::Database& connection, std::string_view worker_id,
                                           std::string_view run_id, std::int64_t limit) {
    // Every row is read before the first write.
    store::Statement statement = TRY(connection.prepare(
        "SELECT id,title,source_url,metadata_json FROM worker_results WHERE worker_id=?1 AND worker_run_id=?2 AND "
        "source_url IS NOT NULL ORDER BY created_at,id LIMIT ?3"));
    TRY(statement.bind_all(worker_id, run_id, limit));
    std::vector<SavedResult> results = TRY(store::list_rows(statement, read_saved_result));
    const std::int64_t now = store::now_ms();
    std::int64_t queued = 0;
    // The index also advances over skipped results, so positions can have gaps: if only the second
    // and fourth of four results qualify, they get positions 1 and 3.
    for (std::size_t index = 0; index < results.size(); ++index) {
        const SavedResult& result = results[index];
        if (!is_job_match(result.metadata))
            continue;
        // Tested after the job check, so an unreadable address on a result that is no job does not
        // stop the run.
        auto address = support::Url::parse(result.source_url);
        if (!address)
            return fail("A saved job has an unreadable web address");
        if (address->scheme() != "http" && address->scheme() != "https")
            continue;
        std::string canonical = address->href();
        JobBoardConnector board = classify_job_board(canonical);
        TRY(store::execute(connection,
                           "INSERT INTO job_application_queue(id,worker_id,worker_run_id,result_id,canonical_job_url,"
                           "status,position,job_title,connector_id,connector_mode,created_at,updated_at) VALUES(?1,?2,"
                           "?3,?4,?5,'queued',?6,?7,?8,?9,?10,?10) ON CONFLICT(worker_id,result_id) DO NOTHING",
                           store::new_id("job-queue"), worker_id, run_id, result.id, canonical,
                           static_cast<std::int64_t>(index), result.title, board.connector_id, board.connector_mode,
                           now));
        // Must be read right after the insert: it is 1 for a new row and 0 when the conflict
        // clause left the existing one.
        queued += connection.changes();
    }
    return queued;
}

}  // namespace tovik::jobs
