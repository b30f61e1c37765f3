/*
 * Sorts items into groups by the text of one detail, gathers the numbers of another detail per
 * group, and works out one value for each group. Settings are checked before any item is read.
 * Groups stand in the order in which their first item came, and that order carries through to the
 * rows, which are answered both as `items` and as the calculation's `results`.
 */
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "items/operations/item_operations.h"
#include "items/operations/item_values.h"
#include "json/value_helpers.h"
#include "items/operations/setting_readers.h"
#include "items/operations/setting_values.h"
#include "support/text.h"

namespace tovik::items {

namespace {

// `item_count` covers every item of the group, `values` only those with a number in the chosen
// field, so `values` is never the longer of the two.
struct Group {
    nlohmann::json label;
    size_t item_count = 0;
    std::vector<double> values;
};

// A trimmed text setting, or nothing when it is absent, not a text or blank.
std::optional<std::string> trimmed_path(const nlohmann::json& settings, std::string_view key) {
    const std::string* text = items::text_setting(settings, key);
    if (!text)
        return std::nullopt;
    std::string_view trimmed = support::trim_white_space(*text);
    if (trimmed.empty())
        return std::nullopt;
    return std::string(trimmed);
}

// Minimum or maximum, passing over not-a-number values unless every value is one.
double extreme(const std::vector<double>& values, bool largest) {
    // Stays empty while only not-a-number values have been met. Starting from the first number
    // instead would let a leading one win, since every comparison with it is false.
    std::optional<double> best;
    for (double value : values) {
        if (std::isnan(value))
            continue;
        if (!best || (largest ? value > *best : value < *best))
            best = value;
    }
    return best ? *best : std::nan("");
}

// Null means that the group has no value to show: no numbers for a calculation that needs them, or
// a result that is not finite, such as a sum that overflows. An average divides by the count of
// numbers, not of items: 10, 20 and an item without a number give 15.
nlohmann::json group_value(const std::string& calculation, const Group& group) {
    double value = 0;
    if (calculation == "count") {
        value = static_cast<double>(group.item_count);
    } else if (group.values.empty()) {
        return nullptr;
    } else if (calculation == "sum" || calculation == "average") {
        for (double number : group.values)
            value += number;
        if (calculation == "average")
            value /= static_cast<double>(group.values.size());
    } else {
        // Any calculation other than the ones above and "maximum" is worked out as a minimum, so a
        // new one needs its own branch before this.
        value = extreme(group.values, calculation == "maximum");
    }
    // JSON has no form for infinity or not-a-number.
    return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(nullptr);
}

}  // namespace

Result<nlohmann::json> aggregate_items(const nlohmann::json& settings, ItemList items) {
    TRY(items::read_calculation_settings(settings));
    const std::string* calculation_setting = items::text_setting(settings, "calculation");
    const std::string calculation = calculation_setting ? *calculation_setting : "count";
    const std::optional<std::string> field = trimmed_path(settings, "field");
    const std::optional<std::string> group_by = trimmed_path(settings, "groupBy");

    std::vector<Group> groups;
    std::unordered_map<std::string, size_t> group_of_key;
    for (const nlohmann::json& item : items) {
        nlohmann::json label = "All items";
        if (group_by) {
            const nlohmann::json* value = json::json_lookup_dot_path(item, *group_by);
            // An item without the detail still counts, in a group of its own label, so the item
            // counts add up to the input.
            label = value ? *value : nlohmann::json("Not provided");
        }
        // The map holds positions, not pointers, because `groups` may move its elements when it
        // grows. `groups.size()` is the position the new group gets if the key is new. Labels with
        // the same text share a group, which shows the label met first.
        auto [found, opened] = group_of_key.try_emplace(json_value_to_text(label), groups.size());
        if (opened)
            groups.push_back(Group{std::move(label), 0, {}});
        Group& group = groups[found->second];
        ++group.item_count;
        if (field)
            if (std::optional<double> number = numeric_field_value(item, *field))
                group.values.push_back(*number);
    }
    // No input still gives one row: a count of 0. Other calculations then fail below for want of
    // numbers.
    if (groups.empty())
        groups.push_back(Group{"All items", 0, {}});
    // One group with a number is enough to go on; the groups without any get a null value in their
    // row.
    const bool any_value = std::ranges::any_of(groups, [](const Group& group) { return !group.values.empty(); });
    if (calculation != "count" && !any_value)
        return fail("No numeric values were found in \u201c" + field.value_or("") + "\u201d");

    nlohmann::json rows = nlohmann::json::array();
    for (Group& group : groups) {
        // `value` is a floating-point number even for a count, while `itemCount` and
        // `numericCount` are integers.
        nlohmann::json row = {
            {"groupBy", json::text_or_null(group_by)},
            {"calculation", calculation},
            {"field", json::text_or_null(field)},
            {"value", group_value(calculation, group)},
            {"itemCount", group.item_count},
            {"numericCount", group.values.size()},
        };
        row["group"] = std::move(group.label);
        rows.push_back(std::move(row));
    }
    const size_t result_count = rows.size();
    return nlohmann::json{
        {"calculation",
         {{"operation", calculation},
          {"field", json::text_or_null(field)},
          {"groupBy", json::text_or_null(group_by)},
          {"results", rows}}},
        {"items", rows},
        {"summary",
         {{"inputCount", items.size()},
          {"resultCount", result_count},
          {"calculation", calculation},
          {"field", json::text_or_null(field)},
          {"groupBy", json::text_or_null(group_by)}}},
    };
}

}  // namespace tovik::items
