/*
 * Follows a JSON Pointer one token at a time: the text is cut at each slash, the token's escapes
 * are decoded, and the result selects a member or element of the value reached so far. The first
 * step that finds nothing ends the walk.
 */
#include "task_calls/invocations/json_pointer.h"

#include <charconv>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "json/value_helpers.h"

namespace tovik::task_calls {

namespace {

// Decodes in one pass from left to right, so `~01` becomes `~1` and is not decoded again into a
// slash.
std::optional<std::string> unescaped(std::string_view token) {
    std::string text;
    for (size_t index = 0; index < token.size(); ++index) {
        if (token[index] != '~') {
            text += token[index];
            continue;
        }
        if (index + 1 == token.size() || (token[index + 1] != '0' && token[index + 1] != '1'))
            return std::nullopt;
        text += token[++index] == '0' ? '~' : '/';
    }
    return text;
}

const nlohmann::json* step_into(const nlohmann::json& value, const std::string& token) {
    if (value.is_object()) {
        auto found = value.find(token);
        return found == value.end() ? nullptr : &*found;
    }
    // An index is written without leading zeros: `0` and `10` pass, `01` does not.
    if (!value.is_array() || token.empty() || (token.size() > 1 && token.front() == '0'))
        return nullptr;
    size_t index = 0;
    auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), index);
    // The whole token must be consumed, so `1x` names nothing even though its first digit parses.
    if (error != std::errc() || end != token.data() + token.size() || index >= value.size())
        return nullptr;
    return &value[index];
}

}  // namespace

const nlohmann::json* find_member(const nlohmann::json& object, std::string_view key) {
    return json::object_member(object, key);
}

const nlohmann::json* find_by_pointer(const nlohmann::json& value, std::string_view pointer) {
    if (pointer.empty())
        return &value;
    if (pointer.front() != '/')
        return nullptr;
    const nlohmann::json* current = &value;
    std::string_view rest = pointer.substr(1);
    while (current) {
        size_t slash = rest.find('/');
        // The cut comes before the decoding, so an escaped slash stays inside its token.
        std::optional<std::string> token = unescaped(rest.substr(0, slash));
        if (!token)
            return nullptr;
        current = step_into(*current, *token);
        // `/a/` goes round once more with an empty token, which can still name a member whose key
        // is empty.
        if (slash == std::string_view::npos)
            break;
        rest = rest.substr(slash + 1);
    }
    return current;
}

}  // namespace tovik::task_calls
