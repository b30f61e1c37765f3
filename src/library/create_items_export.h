#pragma once
// Leaving the user's own items out of an item-list step that is shared, so that the shared
// task asks whoever installs it for items of their own.

#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace tovik::library {

// For a "create_items" step whose settings hold a non-empty `items` array: empties the array
// and sets `requiresUserItems` to true. Any other step type, settings without `items`, an
// empty array or a value that is not an array are left as they are. Pure; any thread.
void strip_create_items_for_export(std::string_view step_type, nlohmann::json& settings);

}  // namespace tovik::library
