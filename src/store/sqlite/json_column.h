#pragma once
// JSON documents kept as text in a column, for the row readers that parse them: text
// that does not read as JSON degrades the one field it feeds and never fails the row.

#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tovik::store {

// The value of a whole JSON document, whatever its kind; none when the text is not one.
std::optional<nlohmann::json> parse_json_column(std::string_view text);

// The elements of a JSON array document; empty when the text is not an array.
std::vector<nlohmann::json> parse_json_array_column(std::string_view text);

}  // namespace tovik::store
