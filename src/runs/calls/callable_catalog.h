#pragma once
// The callable versions that a parent task may call, grouped by task, with what running
// each one needs now: without a browser, in its worker's profile, or in a browser made at
// its first run, or the sentence that blocks it. Reads only, on the caller's connection.

#include <nlohmann/json_fwd.hpp>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::runs {

// At most 1,000 versions of tasks that are still installed, by task name, task id and
// then number from the highest; a version that no longer loads by its pin fails the whole
// list with that load's text.
Result<nlohmann::json> list_callable_catalog(store::Database& connection);

}  // namespace tovik::runs
