/*
 * Looks up single settings and offers two text helpers for the checks built on them. The returned
 * pointers refer into the settings object, so they hold only while it lives unchanged.
 */
#include "items/operations/setting_values.h"

#include <charconv>
#include <limits>

#include <nlohmann/json.hpp>

#include "json/value_helpers.h"
#include "support/text.h"

namespace tovik::items {

const nlohmann::json* setting_value(const nlohmann::json& settings, std::string_view key) {
    return json::object_member(settings, key);
}

const std::string* text_setting(const nlohmann::json& settings, std::string_view key) {
    const nlohmann::json* value = setting_value(settings, key);
    return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

bool has_control_character(std::string_view text) {
    for (char32_t code_point : support::decode_utf8(text))
        if (code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F))
            return true;
    return false;
}

std::string format_bound(double value) {
    // Fixed notation writes out every digit; the largest double has 309 before the point, which
    // the buffer can hold.
    char buffer[512];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (error != std::errc())
        return std::to_string(value);
    // to_chars adds no terminating zero, so the end pointer sets the length.
    return std::string(buffer, end);
}

}  // namespace tovik::items
