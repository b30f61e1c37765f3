#pragma once
// The address bar and the back, forward and reload buttons of a profile's browser
// controls, acting on its website pane. Nothing is recorded here: the pane's page reports
// tell the system what loaded.

#include <string>
#include <string_view>

#include "platform/shell/app_handle.h"

#include "platform/shell/shell.h"
#include "support/result.h"

namespace tovik::browser {

// Checks that `url` may be loaded in the profile's website pane and answers it as the
// address to load. Refuses "Enter a valid web address" (not an absolute address), "Only
// http and https pages are supported", an address outside the websites of the run that
// owns the profile (the scope check's own sentence, even when the pane is not open), or
// the store's text. Reads the store: any thread but the main one.
Result<std::string> check_focused_navigation(std::string_view profile_id, std::string_view url);

// Loads an address that check_focused_navigation answered in the profile's website pane.
// Fails with "Focused browser is not open" or the shell's text. Main thread.
Result<> load_in_focused_site(platform::shell::Shell& shell, std::string_view profile_id, std::string_view address);

// Both: the check on the caller's thread, the load carried to the main thread. Fails with
// their sentences, or the pane operation's. Requires: not the main thread.
Result<> navigate_focused_browser(const platform::shell::AppHandle& app, std::string_view profile_id,
                                  std::string_view url);

// "back", "forward" or "reload" in the profile's website pane, without waiting for the
// page; a reload of a page that closed with its web process loads its address again. Fails with "Focused browser is not open", "Unknown browser action" or the shell's
// text. Main thread.
Result<> focused_browser_action(platform::shell::Shell& shell, std::string_view profile_id, std::string_view action);

}  // namespace tovik::browser
