#pragma once
// The start page, the task list and the activity page: the worker summaries, the
// `Dashboard` and the newest activity entries. Only reads; the `Dashboard` is read in one
// read transaction, so its parts agree.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "records/results/result_views.h"
#include "records/workers/worker_detail.h"
#include "records/workers/worker_records.h"
#include "store/sqlite/database.h"
#include "support/result.h"
#include "workers/views/task_recovery.h"

namespace tovik::workers {

// The newest `limit` entries of the activity log with their worker's name (null when the
// event has no worker or the worker is gone). Runs on the caller's connection.
Result<std::vector<records::ActivityEvent>> list_activity_events(store::Database& connection, int64_t limit);

// The row limit of the `list_activity_events` command: 250 when absent, else clamped to
// 1 to 500.
int64_t activity_limit(std::optional<int64_t> requested);

// The start page, read on the caller's connection; the first failing read ends it.
Result<records::Dashboard> get_tovik_overview(store::Database& connection);

}  // namespace tovik::workers
