/*
 * Reduces a JSON value to one text, so that the string " True " and the boolean true compare
 * equal.
 */
#include "items/item_values.h"

#include <nlohmann/json.hpp>

#include "json/writer.h"
#include "support/text.h"

namespace tovik::items {

std::string json_value_to_text(const nlohmann::json* value) {
    if (!value || value->is_null())
        return {};
    if (value->is_boolean())
        return value->get<bool>() ? "true" : "false";
    if (value->is_number())
        return json::to_text(*value);
    if (value->is_string())
        return support::to_lowercase(support::trim_white_space(value->get_ref<const std::string&>()));
    // Keys are lower-cased along with values, so {"A":"X"} gives {"a":"x"}; strings inside are not
    // trimmed.
    return support::to_lowercase(json::to_text(*value));
}

std::string json_value_to_text(const nlohmann::json& value) {
    return json_value_to_text(&value);
}

}  // namespace tovik::items
