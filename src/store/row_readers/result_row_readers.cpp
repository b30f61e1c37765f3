/*
 * Builds full result records from one shared select, plus a small triple for queries that need
 * less. The history and listing readers both go through the same full reader and differ only in
 * whether they ask for the buyer columns.
 */
#include "store/row_readers/result_row_readers.h"

#include <nlohmann/json.hpp>

#include "store/sqlite/json_column.h"

namespace tovik::store {

// The reader below takes these columns by number, so inserting or moving one here means
// renumbering there. Both joins are inner: a result without its worker or run yields no row.
const std::string_view k_worker_result_select =
    "SELECT r.id,r.worker_id,r.worker_run_id,w.name,r.source_url,r.title,r.content,r.metadata_json,r.fingerprint,"
    "r.is_new,r.is_saved,r.is_dismissed,wr.screenshot_path,wr.screenshot_metadata_json,r.created_at,"
    "wr.campaign_occurrence_id,r.buyer_watch_json,r.buyer_update_at FROM worker_results r "
    "JOIN workers w ON w.id=r.worker_id JOIN worker_runs wr ON wr.id=r.worker_run_id";

Result<records::WorkerResult> read_worker_result_row(const Row& row, BuyerColumns buyer_columns) {
    records::WorkerResult result;
    result.id = TRY(row.text(0));
    result.worker_id = TRY(row.text(1));
    result.worker_run_id = TRY(row.text(2));
    result.worker_name = TRY(row.text(3));
    result.source_url = TRY(row.optional_text(4));
    result.title = TRY(row.text(5));
    result.content = TRY(row.optional_text(6));
    result.metadata_json = TRY(row.text(7));
    result.fingerprint = TRY(row.optional_text(8));
    result.is_new = TRY(row.boolean(9));
    result.is_saved = TRY(row.boolean(10));
    result.is_dismissed = TRY(row.boolean(11));
    result.screenshot_path = TRY(row.optional_text(12));
    result.screenshot_metadata_json = TRY(row.optional_text(13));
    result.created_at = TRY(row.integer(14));
    result.campaign_occurrence_id = TRY(row.optional_text(15));
    // When skipped, a bad value in columns 16 or 17 cannot fail the row.
    if (buyer_columns == BuyerColumns::read) {
        // There are two ways to end up without a watch: a NULL column skips the block, and text
        // that does not parse leaves the field at its default. A column of the wrong type still
        // fails the row.
        if (std::optional<std::string> watch = TRY(row.optional_text(16))) {
            if (std::optional<nlohmann::json> value = parse_json_column(*watch))
                result.buyer_watch = std::move(*value);
        }
        result.buyer_update_at = TRY(row.optional_integer(17));
    }
    return result;
}

Result<records::WorkerResult> read_result_history_row(const Row& row) {
    return read_worker_result_row(row, BuyerColumns::read);
}

// The scope only chooses the columns to read; narrowing the rows to a run is up to the query.
Result<records::WorkerResult> read_result_listing_row(const Row& row, ResultListingScope scope) {
    return read_worker_result_row(row, scope == ResultListingScope::worker ? BuyerColumns::read
                                                                           : BuyerColumns::skipped);
}

Result<ResultTriple> read_result_triple_row(const Row& row) {
    std::string first = TRY(row.text(0));
    std::string second = TRY(row.text(1));
    std::optional<std::string> third = TRY(row.optional_text(2));
    return ResultTriple{std::move(first), std::move(second), std::move(third)};
}

}  // namespace tovik::store
