#pragma once
// The comparison text of an item value, by which item operations compare, group and
// match values.

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace tovik::items {

// The empty text for a missing value (nullptr) or null; "true" or "false"; an integer's
// decimal digits; a floating-point number's JSON text (2.0 stays 2.0); a text trimmed of
// Unicode white space and lower-cased; an array or object as its compact JSON text,
// lower-cased.
std::string json_value_to_text(const nlohmann::json* value);
std::string json_value_to_text(const nlohmann::json& value);

}  // namespace tovik::items
