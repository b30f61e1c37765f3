#pragma once
// Looking entries up in stored JSON lists.

#include <span>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace tovik::runs {

// The first entry that is an object whose "id" is a text equal to `id`, or nullptr.
const nlohmann::json* json_list_contains_id(std::string_view id, std::span<const nlohmann::json> list);

}  // namespace tovik::runs
