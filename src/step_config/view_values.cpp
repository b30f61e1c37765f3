/*
 * Turns nullable column values into JSON; an empty string stays an empty JSON string and does not
 * become null.
 */
#include "step_config/view_values.h"

#include <nlohmann/json.hpp>

#include "json/parse.h"

namespace tovik::step_config {

nlohmann::json text_or_null(const std::optional<std::string>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json();
}

nlohmann::json integer_or_null(const std::optional<std::int64_t>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json();
}

// A NULL column and unreadable text both give a copy of `fallback`, so the caller cannot tell them
// apart. The text "null" does parse, and gives JSON null.
nlohmann::json parsed_or(const std::optional<std::string>& text, const nlohmann::json& fallback) {
    if (!text)
        return fallback;
    Result<nlohmann::json> value = json::parse(*text);
    return value ? std::move(*value) : fallback;
}

}  // namespace tovik::step_config
