#pragma once
// The tables of item steps and results: saved results, the buyer listing watch and the
// records of repeated step groups.

#include <string_view>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::items {

// worker_results with its history and feed indexes (first columns only).
std::string_view worker_results_ddl();

// Adds worker_results.buyer_watch_json and buyer_update_at, then creates
// buyer_search_checks, buyer_price_changes, idx_buyer_price_history and the three
// buyer indexes of worker_results.
Result<> ensure_buyer_search_checks_table(store::Database& connection);

// repeat_item_runs (with idx_repeat_item_runs_run), repeat_item_iterations and
// repeat_item_children.
Result<> ensure_repeat_item_tables(store::Database& connection);

}  // namespace tovik::items
