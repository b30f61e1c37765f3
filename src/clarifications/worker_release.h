#pragma once
// What closing a blocking question does to its worker and its run: the worker goes back to
// its schedule once nothing blocks it, and a paused run completes once no blocking question
// of it is left.

#include <cstdint>
#include <string_view>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::clarifications {

// Counts the worker's pending blocking questions. When the closed question blocked the
// worker and none is left: a worker in needs_attention
// becomes active with its next run computed from its schedule at `now` (none for a manual
// schedule); any other status, or a missing worker, stays as it is. Answers the number of
// blocking questions still pending. Inside the caller's transaction.
Result<std::int64_t> release_worker_after_question(store::Database& connection, std::string_view worker_id,
                                                   bool question_blocked_worker, std::int64_t now);

// Completes the worker's paused run when no blocking, undismissed question of it is still
// open or answered, and records its search checks. Answers whether the run completed.
// Inside the caller's transaction.
Result<bool> complete_paused_run_after_question(store::Database& connection, std::string_view worker_id,
                                                std::string_view run_id, std::int64_t now);

}  // namespace tovik::clarifications
