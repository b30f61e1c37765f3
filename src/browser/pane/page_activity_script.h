#pragma once
// The watch on a page's own work that a click sets off. A click step must not report while
// something it set off can still move the page (a timer of the page, a request, an animation
// frame), and should not wait when nothing can. The page's timers and requests live in the
// page's own script world, which the bridge (in its isolated world) cannot see; this script
// runs there beside the page's scripts, wraps the functions that begin such work, and
// answers the bridge through DOM events whose names carry a token the page does not know.
// It carries no message handler and reads nothing of the page: the most a page that tampers
// with it can do is change when its own click reports.

#include <string>
#include <string_view>

namespace tovik::browser {

// The longest a click waits for what it set off before it reports anyway.
inline constexpr int k_click_settling_ms = 500;
// How long a click whose work has all ended waits more before it reports: the engine
// begins a navigation a page's script asked for (an address set, a form sent) only after
// asking the shell, so the page is asked to unload a moment after the script ran.
inline constexpr int k_click_quiet_ms = 100;

// The script's text, a function expression of (token, settlingMs): page_activity.js as it
// was at build time.
extern const std::string_view k_page_activity_source;

// The token of this process's page activity events, the same in every pane.
std::string_view page_activity_token();

// The script for the page's own world, the token and the settling time filled in.
std::string build_page_activity_script();

}  // namespace tovik::browser
