#pragma once
// The schedule state that a worker's unfinished runs give back when they end, replaced by
// what the user has just chosen when the worker is saved or re-statused during a run.

#include <cstdint>
#include <optional>
#include <string_view>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::workers {

// Marks `status` and `next_run_at` (none: null) as preserved on every live run of the
// worker and on its latest run when that one failed, task-call child runs aside. Runs on
// the caller's connection inside the caller's transaction; fails with the store's text.
Result<> update_run_schedule_resume_state(store::Database& connection, std::string_view worker_id,
                                          std::string_view status, std::optional<int64_t> next_run_at);

}  // namespace tovik::workers
