#pragma once
// Where a worker's plan can run and why, from the capabilities and stages its recipe
// declares.

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "records/workers/execution_target_resolution.h"
#include "support/result.h"

namespace tovik::runs {

// The execution target resolution of the worker's recipe: a missing, null or unreadable
// recipe counts as empty (this device, no dependencies); an unknown worker is no error.
// Opens the store through apply_cloud_readiness_schema and writes nothing; fails with the
// store's text.
Result<records::ExecutionTargetResolution> get_plan_execution_requirements(std::string_view worker_id);

// The same resolution for an already read recipe text (or none).
records::ExecutionTargetResolution resolve_execution_target(std::string_view worker_id, const nlohmann::json& recipe);

}  // namespace tovik::runs
