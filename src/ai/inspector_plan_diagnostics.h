#pragma once
// Where an inspected AI request sat in its worker's responsibility plan: the plan version
// in force, the step that serves its stage, the run's execution decisions and target, and
// the plan's change events.

#include <nlohmann/json_fwd.hpp>

#include "store/sqlite/database.h"

namespace tovik::ai {

// Reads `runId`, `responsibility` and `stage` of the request's overview record. Never
// fails: a store without the plan tables, a missing plan version or failing lookups give
// the smaller forms ({available: false, reason}) or empty lists and nulls.
nlohmann::json load_responsibility_plan_diagnostics(store::Database& connection, const nlohmann::json& overview);

}  // namespace tovik::ai
