/*
 * Answers whether a step type yields a given kind of output, by exact, case-sensitive comparison
 * with fixed names.
 */
#include "items/output_kinds.h"

#include <algorithm>
#include <array>

namespace tovik::items {

bool step_type_produces_kind(std::string_view step_type, std::string_view kind) {
    static constexpr std::array<std::string_view, 15> k_item_producers = {
        "condition",     "sort_items",   "score_items",     "limit_items",   "edit_fields",
        "merge_items",   "create_items", "extract_text",    "filter_items",  "repeat_items",
        "extract_links", "compare_items", "aggregate_items", "deduplicate_items", "inspect_listing_details"};
    if (kind == "items")
        return std::ranges::find(k_item_producers, step_type) != k_item_producers.end();
    // `aggregate_items` and `compare_items` are also in the list above, so each yields two kinds:
    // items and its own.
    if (kind == "calculation")
        return step_type == "aggregate_items";
    if (kind == "comparison")
        return step_type == "compare_items";
    // An unknown kind is produced by no step type.
    return false;
}

}  // namespace tovik::items
