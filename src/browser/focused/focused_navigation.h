#pragma once
// The address bar and the back, forward and reload buttons of a profile's browser
// controls, acting on its website pane. Nothing is recorded here: the pane's page reports
// tell the system what loaded.

#include <string_view>

#include "platform/shell/shell.h"
#include "support/result.h"

namespace tovik::browser {

// Loads `url` in the profile's website pane. Refuses "Enter a valid web address" (not an
// absolute address), "Only http and https pages are supported", an address outside the
// websites of the run that owns the profile (the scope check's own sentence, even when
// the pane is not open), "Focused browser is not open", or the store's or shell's text.
// Main thread.
Result<> navigate_focused_browser(platform::shell::Shell& shell, std::string_view profile_id, std::string_view url);

// "back", "forward" or "reload" in the profile's website pane, without waiting for the
// page. Fails with "Focused browser is not open", "Unknown browser action" or the shell's
// text. Main thread.
Result<> focused_browser_action(platform::shell::Shell& shell, std::string_view profile_id, std::string_view action);

}  // namespace tovik::browser
