#pragma once
// The website pane of a run, reached from the run engine's threads: whether it is open,
// and handing it a script or an address (the focused browser opens it). Every call waits
// for the main thread, which alone touches web views.

#include <chrono>
#include <string>
#include <string_view>

#include "platform/shell/app_handle.h"
#include "platform/shell/shell.h"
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

// Whether the page of the profile's website pane answers a script within `within`: false for
// a page whose own script keeps its web process busy; true when it answers, and when the pane
// is not open or cannot be asked (the program is closing). Requires: not the main thread.
bool site_pane_answers(const platform::shell::AppHandle& app, std::string_view profile_id,
                       std::chrono::milliseconds within);

// Stops the profile's website pane, if it is open, after its run ended (Shell::stop_page): the
// page stays on screen as it stands and moves nowhere by itself until a person or the next run
// moves it, and a page that no longer answers has its process ended. A load under way stops
// after a failure; after a run that completed or was stopped it comes (a form the last click
// set off arrives). A pane that a run is starting on (pane_use.h), or that was asked for a
// load or a script of a run's work since the call (page_load_state.h: the next run's), is left
// as it is. Posted to the main thread; does not wait. Any thread.
void stop_site_pane(const platform::shell::AppHandle& app, std::string_view profile_id,
                    platform::shell::LoadUnderWay load = platform::shell::LoadUnderWay::stopped);

}  // namespace tovik::browser
