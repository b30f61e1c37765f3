/*
 * Turns a failed json::parse into an empty optional, which the array reader in turn answers as an
 * empty vector.
 */
#include "store/sqlite/json_column.h"

#include <nlohmann/json.hpp>

#include "json/parse.h"

namespace tovik::store {

std::optional<nlohmann::json> parse_json_column(std::string_view text) {
    Result<nlohmann::json> value = json::parse(text);
    if (!value)
        return std::nullopt;
    return std::move(*value);
}

std::vector<nlohmann::json> parse_json_array_column(std::string_view text) {
    std::optional<nlohmann::json> value = parse_json_column(text);
    // Text such as {"a":1} or null parses but is no array, so it gives no elements, just as []
    // does.
    if (!value || !value->is_array())
        return {};
    std::vector<nlohmann::json> elements;
    elements.reserve(value->size());
    for (nlohmann::json& element : *value)
        elements.push_back(std::move(element));
    return elements;
}

}  // namespace tovik::store
