/*
 * Checks a provided list of items and hands back a copy with a short summary. The shape of the
 * settings is tested first, then the entry count, the compact size, and last the nesting and
 * number of values, so the cheapest test comes first. The recursive walk adds to one count shared
 * by all entries, which makes the value limit apply to the list as a whole.
 */
#include "items/operations/user_items_input.h"

#include <cstdint>

#include <nlohmann/json.hpp>

#include "json/writer.h"

namespace tovik::items {

namespace {

// Depth first; stops at the first value beyond the limits.
bool nesting_within_limits(const nlohmann::json& value, int depth, uint64_t& counted) {
    // The count rises before it is compared, so the 50,000th value passes and the 50,001st fails;
    // depth 32 passes and 33 ends the recursion.
    if (++counted > k_provided_item_limits.values || depth > k_provided_item_limits.depth)
        return false;
    // Iterating an object yields its values, so keys are not counted.
    if (value.is_array() || value.is_object())
        for (const nlohmann::json& child : value)
            if (!nesting_within_limits(child, depth + 1, counted))
                return false;
    return true;
}

}  // namespace

Result<> check_provided_items(std::span<const nlohmann::json> items) {
    constexpr const char* too_many = "Provide at most 1,000 items and 256 KiB of item data.";
    if (items.size() > k_provided_item_limits.items)
        return fail(too_many);
    // The size of the list's compact text, written as one array.
    std::string text = "[";
    for (const nlohmann::json& item : items) {
        // Anything longer than "[" means an item is already written: 1 and 2 become "[1,2]", 5
        // bytes.
        if (text.size() > 1)
            text += ',';
        json::write_value(text, item);
    }
    text += ']';
    if (text.size() > k_provided_item_limits.bytes)
        return fail(too_many);
    // The list itself is the first value, at depth 0.
    uint64_t counted = 1;
    for (const nlohmann::json& item : items)
        if (!nesting_within_limits(item, 1, counted))
            return fail("The provided items are too deeply nested or complex.");
    return {};
}

Result<nlohmann::json> validate_user_items_input(const nlohmann::json& settings) {
    // Both stay null for absent keys: a missing requirement passes, a missing list fails below.
    const nlohmann::json* requires_items = nullptr;
    const nlohmann::json* items = nullptr;
    if (settings.is_object()) {
        if (auto found = settings.find("requiresUserItems"); found != settings.end())
            requires_items = &*found;
        if (auto found = settings.find("items"); found != settings.end())
            items = &*found;
    }
    if (requires_items && !requires_items->is_boolean())
        return fail("The input setup requirement must be true or false.");
    if (!items || !items->is_array())
        return fail("Provide a list of items before running this step.");
    TRY(check_provided_items(items->get_ref<const nlohmann::json::array_t&>()));
    return nlohmann::json{
        {"items", *items},
        {"summary", {{"providedCount", items->size()}, {"source", "provided_items"}}},
    };
}

}  // namespace tovik::items
