#pragma once
// The saved description of the page element a website step acts on: the check that
// bounds it and keeps credentials out, and the one shape in which it enters settings.

#include <nlohmann/json_fwd.hpp>

#include "support/result.h"

namespace tovik::browser {

// An object of at most 16,384 bytes of compact JSON whose `selector` is a text of at most
// 4,096 bytes that is not blank, and that holds no secret-like key. A secret-like key
// gives "A browser target cannot contain credentials." (checked last); every other
// refusal "Choose a valid, bounded browser target.".
Result<> check_browser_target(const nlohmann::json& target);

// Checks the target, then sets the settings' "selector" to the target's selector and
// "locators" to the whole target. Settings that are not an object give "Invalid action
// settings". The settings are unchanged on failure.
Result<> normalize_action_target_settings(nlohmann::json& settings, const nlohmann::json& target);

}  // namespace tovik::browser
