#include "workers/user_items.h"

#include <nlohmann/json.hpp>

#include "workers/schedule_values.h"

namespace tovik::workers {

bool needs_user_items(const nlohmann::json& settings) {
    if (member_or_null(settings, "requiresUserItems") != true)
        return false;
    const nlohmann::json& items = member_or_null(settings, "items");
    return !items.is_array() || items.empty();
}

std::optional<std::string> check_user_items_provided(std::string_view step_type, const nlohmann::json& settings) {
    if (step_type == "create_items" && needs_user_items(settings))
        return "Open Provide items in the task plan and add your input records before running.";
    return std::nullopt;
}

}  // namespace tovik::workers
