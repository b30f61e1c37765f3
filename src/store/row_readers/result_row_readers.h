#pragma once
// Row readers of collected items (`worker_results`): the columns and the reader of the
// full result record that the result listings, the buyer shortlist and the history search
// read, and the (id, text, optional text) triple of the queries that need no more.

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "records/results/result_views.h"
#include "store/sqlite/statement.h"
#include "support/result.h"

namespace tovik::store {

// Whether a result row's buyer watch columns (16 and 17) are read.
enum class BuyerColumns { skipped, read };

// "SELECT <the result columns below> FROM worker_results r JOIN workers w ... JOIN
// worker_runs wr ...", with no clause after the joins and no trailing space: a listing
// appends " WHERE ..." over the results `r`, their workers `w` and their runs `wr`.
extern const std::string_view k_worker_result_select;

// One row of k_worker_result_select, whose columns are: 0 r.id, 1 r.worker_id, 2 r.worker_run_id, 3 w.name,
// 4 r.source_url, 5 r.title, 6 r.content, 7 r.metadata_json, 8 r.fingerprint,
// 9 r.is_new, 10 r.is_saved, 11 r.is_dismissed, 12 wr.screenshot_path,
// 13 wr.screenshot_metadata_json, 14 r.created_at, 15 wr.campaign_occurrence_id,
// 16 r.buyer_watch_json and 17 r.buyer_update_at, read in that order. The three flags are
// INTEGERs, true when not 0. With BuyerColumns::read the buyer watch is parsed (NULL or
// text that is not JSON gives null, never an error); with BuyerColumns::skipped columns
// 16 and 17 are not read, whatever they hold, and both buyer fields are empty.
Result<records::WorkerResult> read_worker_result_row(const Row& row, BuyerColumns buyer_columns);

// A row of the result history search: the whole record, buyer columns included.
Result<records::WorkerResult> read_result_history_row(const Row& row);

// Which results a result listing holds.
enum class ResultListingScope {
    worker,  // every result of a worker (or of all workers): buyer columns are read
    run,     // the results of one run or its workflow execution: they are not
};

// A row of the result listing, read with the buyer columns exactly when the listing is
// not narrowed to a run.
Result<records::WorkerResult> read_result_listing_row(const Row& row, ResultListingScope scope);

// (text, text, optional text): columns 0, 1 and 2; no JSON in them is parsed.
using ResultTriple = std::tuple<std::string, std::string, std::optional<std::string>>;
Result<ResultTriple> read_result_triple_row(const Row& row);

}  // namespace tovik::store
