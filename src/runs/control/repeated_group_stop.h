#pragma once
// Stopping the repeated item groups of a run the user stops.

#include <cstdint>
#include <string_view>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::runs {

// Skips the run's iterating group step runs and their running attempts with "Repeated group
// stopped by the user.", cancels the pending or running iterations of its active or aborted
// groups and cancels its active groups. Writes inside the caller's transaction; fails with
// the store's text.
Result<> stop_repeated_groups_of_run(store::Database& connection, std::string_view run_id, std::int64_t now);

}  // namespace tovik::runs
