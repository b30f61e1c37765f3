#pragma once
// Whether a "create_items" step still waits for the records its user must type in before
// the task can run unattended.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace tovik::workers {

// True when the settings say `requiresUserItems` (the boolean true) and `items` is
// missing, not an array or empty.
bool needs_user_items(const nlohmann::json& settings);

// "Open Provide items in the task plan and add your input records before running." for a
// "create_items" step that needs user items; none for every other step.
std::optional<std::string> check_user_items_provided(std::string_view step_type, const nlohmann::json& settings);

}  // namespace tovik::workers
