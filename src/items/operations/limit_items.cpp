/*
 * Cuts the list to its first items and reports how many came in and how many stayed, failing on an
 * out-of-range maximum before touching the list.
 */
#include <nlohmann/json.hpp>

#include "items/operations/item_operations.h"
#include "items/operations/setting_values.h"

namespace tovik::items {

Result<nlohmann::json> limit_items(const nlohmann::json& settings, ItemList items) {
    uint64_t maximum = 10;
    const nlohmann::json* value = items::setting_value(settings, "maximum");
    // Only a non-negative integer is read; a negative one, 5.0, a text or nothing means 10.
    if (value && (value->is_number_unsigned() || (value->is_number_integer() && value->get<int64_t>() >= 0))) {
        maximum = value->get<uint64_t>();
        // An explicit 0 is an error, not a request for the default.
        if (maximum == 0 || maximum > 10000)
            return fail("Choose a maximum between 1 and 10,000 items");
    }
    const size_t input_count = items.size();
    // `resize` also grows a vector: without this test, 3 items and a maximum of 10 would gain 7
    // null items.
    if (items.size() > maximum)
        items.resize(maximum);
    const size_t kept = items.size();
    return nlohmann::json{
        {"items", std::move(items)},
        {"summary", {{"inputCount", input_count}, {"keptCount", kept}, {"maximum", maximum}}},
    };
}

}  // namespace tovik::items
