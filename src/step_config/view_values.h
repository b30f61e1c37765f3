#pragma once
// The column values of the step AI configuration views: a NULL becomes JSON null, and a
// JSON-text column that does not read as JSON becomes the view's fixed fallback.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace tovik::step_config {

nlohmann::json text_or_null(const std::optional<std::string>& value);
nlohmann::json integer_or_null(const std::optional<std::int64_t>& value);

// The value of a whole JSON document (white space around it allowed); `fallback` when the
// column is NULL or its text is not one JSON value.
nlohmann::json parsed_or(const std::optional<std::string>& text, const nlohmann::json& fallback);

}  // namespace tovik::step_config
