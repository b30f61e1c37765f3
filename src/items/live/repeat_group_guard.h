#pragma once
// The guard that keeps a run whose repeated group was stopped from being taken up again:
// such a run ends for good, and the user starts a new one.

#include <string_view>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::items {

// Fails with "This repeated group was stopped by its saved failure policy. Review the task
// and start a new run." when a repeated group of the run was aborted; a store failure gives
// its text. Reads on the caller's connection, inside the caller's transaction if any.
Result<> check_repeat_group_not_stopped(store::Database& connection, std::string_view run_id);

}  // namespace tovik::items
