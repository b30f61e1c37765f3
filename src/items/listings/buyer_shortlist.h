#pragma once
// The buyer shortlist: a buyer worker's listings, best match first, a page at a time,
// with the comparison selection and the counts of its heading; and the price history of
// one listing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "records/runs/page_report_inputs.h"
#include "records/results/result_pages.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::items {

struct ShortlistRequest {
    std::string worker_id;
    std::string query;  // trimmed here
    bool saved_only = false;
    std::optional<records::ShortlistCursor> before;
    std::vector<std::string> selected_ids;  // at most four
};

// The record the command answers with.
using ShortlistPage = records::ShortlistPage;

// One page of the shortlist, read in one deferred transaction on `connection`. Refuses
// "Search with 256 characters or fewer." and "Compare up to four listings at a time."
// before any read; the store's text otherwise. Writes nothing.
Result<ShortlistPage> buyer_shortlist_page(store::Database& connection, ShortlistRequest request);

// The listing's recorded price changes, newest first, 12 a page: `items` and `nextCursor`
// (the row id to pass as `before`, or null). The JSON reader's text for a stored change
// that is not JSON, the store's text otherwise.
Result<nlohmann::json> buyer_price_history_page(store::Database& connection, std::string_view result_id,
                                                std::optional<std::int64_t> before);

}  // namespace tovik::items
