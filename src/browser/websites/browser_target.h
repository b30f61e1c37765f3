#pragma once
// The saved description of the page element a website step acts on: the check that
// bounds it and keeps credentials out, and the one shape in which it enters settings.

#include <nlohmann/json_fwd.hpp>

#include "records/workers/step_setting.h"
#include "support/result.h"

namespace tovik::browser {

// The settings a website step keeps its target under: the selector it acts on and, beside
// it, the whole saved target, so that a run can tell the element from a look-alike.
inline constexpr records::StepSetting target_selector{.key = "selector"};
inline constexpr records::StepSetting target_locators{.key = "locators"};
// The saved target of a plan step that one website action carries out.
inline constexpr records::StepSetting plan_browser_target{.key = "browserTarget"};

// An object of at most 16,384 bytes of compact JSON whose `selector` is a text of at most
// 4,096 bytes that is not blank, and that holds no secret-like key. A secret-like key
// gives "A browser target cannot contain credentials." (checked last); every other
// refusal "Choose a valid, bounded browser target.".
Result<> check_browser_target(const nlohmann::json& target);

// Checks the target, then sets the settings' `target_selector` to the target's selector
// and `target_locators` to the whole target. Settings that are not an object give "Invalid action
// settings". The settings are unchanged on failure.
Result<> normalize_action_target_settings(nlohmann::json& settings, const nlohmann::json& target);

}  // namespace tovik::browser
