#pragma once
// Small checks of step settings: three generic ones for a single setting (a choice, a
// number within bounds, a required line of text) and four for the setting groups of
// particular step types. Each returns nothing when the settings pass and otherwise one
// sentence for the user; none changes the settings or keeps state.

#include <span>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "support/result.h"

namespace tovik::items {

// Absent or null passes; otherwise the value must be a text equal, byte for byte, to one
// of `allowed`. Failure: "Choose a valid {label}."
Result<> read_choice_setting(const nlohmann::json& settings, std::string_view key,
                             std::span<const std::string_view> allowed, std::string_view label);

// Absent or null passes; otherwise a finite JSON number from `minimum` to `maximum`, both
// included. Failures: "Choose a {label} between {min} and {max}." for a number out of
// range, "Choose a valid {label}." for any other value.
Result<> check_number_setting_in_range(const nlohmann::json& settings, std::string_view key, double minimum,
                                       double maximum, std::string_view label);

// The value must be a text that, trimmed, is 1 to `maximum_bytes` long and holds no
// control character. Failure: "Add a valid {label}."
Result<> require_text_setting(const nlohmann::json& settings, std::string_view key, size_t maximum_bytes,
                              std::string_view label);

// The matching settings of a merge step (`matchBy`, `mergeBehavior`).
Result<> check_item_match_settings(const nlohmann::json& settings);

// How a compare step recognises the same item (`matchBy`, `matchFields`).
Result<> read_item_match_settings(const nlohmann::json& settings);

// The settings of a page read (an extract step or node).
Result<> read_page_read_settings(const nlohmann::json& settings);

// The settings of a calculation (`calculation`, `field`, `groupBy`).
Result<> read_calculation_settings(const nlohmann::json& settings);

// The sum of the criteria's numeric weights, 1 for each weight that is not a number.
double total_criteria_weight(std::span<const nlohmann::json> criteria);

}  // namespace tovik::items
