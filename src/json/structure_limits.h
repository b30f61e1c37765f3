#pragma once
// The structure limits a JSON value from outside must keep before anything reads deeper:
// how deeply it nests and how many values it holds. Pure; any thread.

#include <nlohmann/json_fwd.hpp>

#include "support/result.h"

namespace tovik::json {

// At most 33 levels (depths 0 to 32) and 100,000 values, containers included; otherwise
// "Structured data is too deeply nested or contains too many values.".
Result<> check_structure_limits(const nlohmann::json& value);

}  // namespace tovik::json
