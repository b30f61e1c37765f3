#include "ai/inspector_values.h"

#include <nlohmann/json.hpp>

#include "json/parse.h"

namespace tovik::ai {

nlohmann::json decoded_or(const std::optional<std::string>& text, const nlohmann::json& fallback) {
    if (!text)
        return fallback;
    auto value = json::parse(*text);
    return value ? std::move(*value) : fallback;
}

std::optional<std::string> text_member(const nlohmann::json& object, const char* key) {
    if (!object.is_object())
        return std::nullopt;
    auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

nlohmann::json text_or_null(const std::optional<std::string>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json();
}

nlohmann::json integer_or_null(const std::optional<std::int64_t>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json();
}

}  // namespace tovik::ai
