#pragma once
// Python's jsonschema (Draft 7) as the oracle of differential schema tests: one verdict
// per (schema, document) pair, true when the document is valid. An empty answer means
// python3 or its jsonschema module is missing.

#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tovik::testing {

std::vector<bool> python_verdicts(const std::vector<std::pair<nlohmann::json, nlohmann::json>>& cases);

}  // namespace tovik::testing
