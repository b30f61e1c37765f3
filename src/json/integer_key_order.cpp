/*
 * Reads the key of an item through a projection, so one substituted maximum, and no special
 * comparison, puts unusable keys last; stability settles ties.
 */
#include "json/integer_key_order.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include <nlohmann/json.hpp>

#include "json/value_helpers.h"

namespace tovik::json {

void sort_json_items_by_integer_key(std::vector<nlohmann::json>& items, std::string_view key) {
    std::ranges::stable_sort(items, {}, [key](const nlohmann::json& item) {
        return whole_number(member_or_null(item, key)).value_or(std::numeric_limits<std::int64_t>::max());
    });
}

}  // namespace tovik::json
