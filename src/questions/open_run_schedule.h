#pragma once
// The worker status a question sets, kept on the worker's unfinished runs as the state to
// give back when they end, so a run that ends later does not undo what the question (or the
// user, by cancelling it) chose for the worker.

#include <cstdint>
#include <optional>
#include <string_view>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::questions {

// Every unfinished run of the worker that keeps a saved worker state gets `status` and
// `next_run_at` as that state, given back unchanged. Inside the caller's transaction.
Result<> keep_worker_state_for_open_runs(store::Database& connection, std::string_view worker_id,
                                         std::string_view status, std::optional<std::int64_t> next_run_at);

}  // namespace tovik::questions
