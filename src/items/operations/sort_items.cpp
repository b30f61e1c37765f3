/*
 * Sorts items by one detail, named by a dot path. Each item's value is first reduced to a key that
 * is missing, numeric or textual; then positions are sorted by those keys, and the items are moved
 * into the final order. Unset settings fall back to title, ascending, with missing values last,
 * and no setting makes the sort fail.
 */
#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>

#include <nlohmann/json.hpp>

#include "items/operations/item_operations.h"
#include "items/operations/item_values.h"
#include "json/value_helpers.h"
#include "items/operations/setting_values.h"

namespace tovik::items {

namespace {

// How one item's sort value compares: missing (absent or null), a finite number, or
// text (everything else, infinities and not-a-number included).
struct SortKey {
    enum class Kind { missing, numeric, textual } kind = Kind::missing;
    double number = 0;
    std::string text;
};

// Classifies the value once per item, so comparisons need no further lookup or conversion.
SortKey sort_key(const nlohmann::json& item, std::string_view path) {
    const nlohmann::json* value = json::json_lookup_dot_path(item, path);
    if (!value || value->is_null())
        return {};
    // Not-a-number must not become a numeric key: it compares as a tie with every number, which
    // would break the consistent ordering the sort relies on.
    if (std::optional<double> number = json_value_as_number(value); number && std::isfinite(*number))
        return {SortKey::Kind::numeric, *number, {}};
    return {SortKey::Kind::textual, 0, json_value_to_text(value)};
}

// Negative when a comes first, positive when b does, 0 for a tie.
int compare_for_item_sort(const SortKey& a, const SortKey& b, bool descending, bool missing_first) {
    using Kind = SortKey::Kind;
    // Missing values are settled before the direction is applied, so missing_first alone decides
    // their end of the list, even when descending.
    if (a.kind == Kind::missing || b.kind == Kind::missing) {
        if (a.kind == b.kind)
            return 0;
        const int missing_side = missing_first ? -1 : 1;
        return a.kind == Kind::missing ? missing_side : -missing_side;
    }
    int order = 0;
    // Numbers come before text when ascending. Keys 10, missing, "pear", 2 sort to 2, 10, "pear",
    // missing, and descending to "pear", 10, 2, missing.
    if (a.kind != b.kind)
        order = a.kind == Kind::numeric ? -1 : 1;
    else if (a.kind == Kind::numeric)
        order = a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
    else
        order = a.text.compare(b.text) < 0 ? -1 : (a.text == b.text ? 0 : 1);
    return descending ? -order : order;
}

}  // namespace

Result<nlohmann::json> sort_items(const nlohmann::json& settings, ItemList items) {
    const std::string* field_setting = items::text_setting(settings, "field");
    const std::string field = field_setting ? *field_setting : "title";
    const std::string* direction = items::text_setting(settings, "direction");
    const bool descending = direction && *direction == "descending";
    const std::string* missing = items::text_setting(settings, "missingValues");
    const bool missing_first = missing && *missing == "first";

    std::vector<SortKey> keys;
    keys.reserve(items.size());
    for (const nlohmann::json& item : items)
        keys.push_back(sort_key(item, field));
    // Sorting positions leaves keys and items in step, as both are indexed by the original
    // position.
    std::vector<size_t> order(items.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // Stability keeps tied items in input order, in the descending direction too, since a tie
    // stays 0 when negated.
    std::ranges::stable_sort(order, [&](size_t a, size_t b) {
        return compare_for_item_sort(keys[a], keys[b], descending, missing_first) < 0;
    });
    ItemList sorted;
    sorted.reserve(items.size());
    // Each position occurs once in order, so no item is moved from twice.
    for (size_t index : order)
        sorted.push_back(std::move(items[index]));
    const size_t count = sorted.size();
    return nlohmann::json{
        {"items", std::move(sorted)},
        {"summary",
         {{"inputCount", count}, {"field", field}, {"direction", descending ? "descending" : "ascending"}}},
    };
}

}  // namespace tovik::items
