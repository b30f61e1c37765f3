#pragma once
// Stored results ("findings") as the listings read them, and the user's saved and
// archived marks on them.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "records/results/result_views.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::items {

// Results with their task's name, of one task or of all; `limit` -1 for no limit. Without
// `run_filter`: newest feed time first (the buyer update time, else the creation time),
// with the buyer columns, read in one deferred transaction when the connection has none
// open. With it: the results of that run and of every run of the task that shares its
// workflow execution (or of that workflow execution), newest creation first. Ties go to
// the newer row. Fails with the store's text.
Result<std::vector<records::WorkerResult>> query_worker_results(store::Database& connection,
                                                                std::optional<std::string_view> worker_id,
                                                                int64_t limit,
                                                                std::optional<std::string_view> run_filter);

// Sets the flags that are given (at least one: else "Choose a result action.", checked
// before the store is opened) and marks the result seen, on a connection of its own.
Result<> update_result_state(std::string_view id, std::optional<bool> is_saved, std::optional<bool> is_dismissed);

// The same change on the caller's connection, one statement: "Result not found" when no
// row has the id; the store's text on failure.
Result<> set_result_marks(store::Database& connection, std::string_view id, std::optional<bool> is_saved,
                          std::optional<bool> is_dismissed);

}  // namespace tovik::items
