#pragma once
// How item operations read item values: the comparison text by which they compare, group
// and match values, whole-word phrase matching, and the reading of a value as a number.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "store/text_checks/item_identity.h"

namespace tovik::items {

// The empty text for a missing value (nullptr) or null; "true" or "false"; an integer's
// decimal digits; a floating-point number's JSON text (2.0 stays 2.0); a text trimmed of
// Unicode white space and lower-cased; an array or object as its compact JSON text,
// lower-cased.
using store::json_value_to_text;
std::string json_value_to_text(const nlohmann::json& value);

// Whether the words of `phrase` occur as a consecutive run, in order, among the words of
// `text`. Both are fully lower-cased; a word is a maximal run of Unicode letters and
// digits. A phrase without words is never found.
bool text_contains_phrase(std::string_view text, std::string_view phrase);

// A JSON number as a double, or a text that reads whole as a decimal number (trimmed; the
// words inf, infinity and nan in any case included); nothing for every other value.
std::optional<double> json_value_as_number(const nlohmann::json* value);

// json_value_as_number of the value at the dot path of the item.
std::optional<double> numeric_field_value(const nlohmann::json& item, std::string_view path);

}  // namespace tovik::items
