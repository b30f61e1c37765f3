#pragma once
// The website pane of a run, reached from the run engine's threads: whether it is open,
// and handing it a script or an address (the focused browser opens it). Every call waits
// for the main thread, which alone touches web views.

#include <string>
#include <string_view>

#include "platform/shell/app_handle.h"
#include "support/result.h"

namespace tovik::browser {

inline constexpr const char* k_website_session_not_open =
    "The website session is not open. Reopen it and retry this step.";

// Whether the profile's website pane exists. Fails with the pane operation's text.
// Requires: not the main thread.
Result<bool> is_site_pane_open(const platform::shell::AppHandle& app, std::string_view profile_id);

// Starts `script` in the profile's website pane (in the bridge's isolated world) without
// waiting for it. Answers false when the pane is not open; fails with the shell's text.
// Requires: not the main thread.
Result<bool> evaluate_in_site_pane(const platform::shell::AppHandle& app, std::string_view profile_id,
                                   std::string script);

// Tells the profile's website pane to load `url`. Answers false when the pane is not open;
// fails with the shell's text. Requires: not the main thread.
Result<bool> load_in_site_pane(const platform::shell::AppHandle& app, std::string_view profile_id,
                               std::string url);

// Stops the profile's website pane, if it is open, after its run failed (Shell::stop_page): no
// load goes on, the page moves nowhere by itself, and a page that no longer answers has its
// process ended. Posted to the main thread; does not wait. Any thread.
void stop_site_pane(const platform::shell::AppHandle& app, std::string_view profile_id);

}  // namespace tovik::browser
