#pragma once
// What the windows hear about a profile's element picker: that it started (again) and that
// a selection ended with or without an element.

#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "browser/focused/picker_state.h"
#include "platform/shell/app_handle.h"
#include "support/result.h"

namespace tovik::browser {

// "focused-picker-started" with {profileId, requestId, mode, generation, ready}. Any thread.
Result<> emit_picker_started(const platform::shell::AppHandle& app, std::string_view profile_id,
                             const PickerRequest& picker);

// "focused-element-selection-cancelled" with {profileId, requestId, selectionMode, reason},
// the reason cut to its first 300 characters, or null without one. Any thread.
Result<> emit_selection_cancelled(const platform::shell::AppHandle& app, std::string_view profile_id,
                                  const PickerRequest& picker, std::optional<std::string_view> reason);

// "focused-element-selected" with {profileId, requestId, locator, selectionMode}, the
// request and mode those of the picker that ended, the locator as the page sent it. Any
// thread.
Result<> emit_element_selected(const platform::shell::AppHandle& app, std::string_view profile_id,
                               const PickerRequest& picker, const nlohmann::json& locator);

}  // namespace tovik::browser
