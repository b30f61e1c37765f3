#pragma once
// The one ordering of JSON items by an integer member ("priority", "timestamp"): ascending
// and stable, with the items that have no usable key last in their input order. Pure, any
// thread.

#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tovik::json {

// Sorts `items` by the member `key` read as a signed 64-bit integer. A missing member, a
// value that is not an integer (2.0 and 2.5 included) and an unsigned integer above the
// signed range all count as the largest signed 64-bit value.
void sort_json_items_by_integer_key(std::vector<nlohmann::json>& items, std::string_view key);

}  // namespace tovik::json
