#pragma once
// Whether the settings of one node of a worker's plan are acceptable: credentials stay
// out, a saved browser target belongs to a single website action, and each step type's
// rules of required texts, bounded numbers, allowed values and bounded lists hold.

#include <cstddef>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "records/workers/plan_steps.h"
#include "support/result.h"

namespace tovik::steps {

// Nothing when every rule passes, else the first failure sentence. Reads only the node's
// `displayType`, `title`, `configuration` and the number of its `workerStepIds`.
Result<> validate_plan_node_settings(const records::ResponsibilityPlanStep& node);

// Absent or null passes; otherwise an array of at most `maximum_entries` texts of at most
// 240 bytes, none blank. Failures: "Choose valid {label}." (not an array) and "Choose up
// to {N} valid {label}.".
Result<> check_text_list_setting(const nlohmann::json& settings, std::string_view key, size_t maximum_entries,
                                 std::string_view label);
// The same, and then at least one entry: "Add at least one {label}.".
Result<> require_text_list_setting(const nlohmann::json& settings, std::string_view key,
                                   size_t maximum_entries, std::string_view label);

// Null, or a value whose comparison text is empty (a text blank once trimmed). Numbers,
// booleans, arrays and objects are never blank.
bool is_blank_setting_value(const nlohmann::json& value);
bool has_setting_value(const nlohmann::json& value);

}  // namespace tovik::steps
