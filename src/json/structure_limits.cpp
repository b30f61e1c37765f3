/*
 * Walks a JSON value recursively, with one running count for the whole tree, and stops at the
 * first limit passed.
 */
#include "json/structure_limits.h"

#include <cstdint>

#include <nlohmann/json.hpp>

namespace tovik::json {

namespace {

constexpr int k_deepest_value = 32;
constexpr uint64_t k_most_values = 100000;

bool structure_within_limits(const nlohmann::json& value, int depth, uint64_t& counted) {
    // Tested before descending, so the recursion itself goes no deeper than depth 33. The count
    // includes the value at hand; object keys do not add to it.
    if (++counted > k_most_values || depth > k_deepest_value)
        return false;
    if (value.is_array() || value.is_object())
        for (const nlohmann::json& child : value)
            if (!structure_within_limits(child, depth + 1, counted))
                return false;
    return true;
}

}  // namespace

Result<> check_structure_limits(const nlohmann::json& value) {
    uint64_t counted = 0;
    if (!structure_within_limits(value, 0, counted))
        return fail("Structured data is too deeply nested or contains too many values.");
    return {};
}

}  // namespace tovik::json
