#pragma once
// Reading single values out of a settings object, shared by the settings checks of this
// folder.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "json/value_helpers.h"

namespace tovik::items {

// The value under `key`, or nullptr when the settings are not an object or lack the key
// (a key holding null is found).
const nlohmann::json* setting_value(const nlohmann::json& settings, std::string_view key);

// The text under `key`, or nullptr when it is absent or not a text.
const std::string* text_setting(const nlohmann::json& settings, std::string_view key);

using json::whole_number;

// Whether the text holds a code point below U+0020 or from U+007F to U+009F.
bool has_control_character(std::string_view text);

// A bound written in plain decimal notation, shortest form, without a fractional part
// when whole ("15000", "0.5").
std::string format_bound(double value);

}  // namespace tovik::items
