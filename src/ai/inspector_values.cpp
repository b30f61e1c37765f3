/*
 * Looks up a string member of parsed JSON, checking shape and type before the read so odd input
 * yields nullopt, not an exception.
 */
#include "ai/inspector_values.h"

#include <nlohmann/json.hpp>

#include "json/parse.h"

namespace tovik::ai {

std::optional<std::string> text_member(const nlohmann::json& object, const char* key) {
    if (!object.is_object())
        return std::nullopt;
    auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

}  // namespace tovik::ai
