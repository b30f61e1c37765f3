#pragma once
// The focused browser: one profile's browser-controls pane (the app page
// /src/browser.html) and website pane, laid over the workspace window, one profile at a
// time; their layout, the address the controls page is told, and the guard that keeps
// the controls pane on its own page.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell/app_handle.h"
#include "platform/shell/shell.h"
#include "records/results/result_views.h"
#include "support/result.h"

namespace tovik::browser {

// "tovik://localhost/src/browser.html?profile={id}&worker={worker id or nothing}". Both
// ids are percent-encoded: the command gate grants the page its rights by these values,
// so an id must not be able to add a query pair of its own.
std::string browser_page_address(std::string_view profile_id, const std::optional<std::string>& worker_id);

struct PaneBounds {
    platform::shell::Position position;
    platform::shell::Size size;
};

// The browser-controls pane covers the window; the website pane lies over it, leaving the
// controls page's 280 pixel column and 64 pixel header visible, and is never smaller than
// 400 x 300 (it then reaches past the window's edge).
PaneBounds controls_pane_bounds(platform::shell::Size window);
PaneBounds site_pane_bounds(platform::shell::Size window);

// Whether the page at `address` in web view `webview_label` is the browser-controls page
// of the profile: the app origin (no credentials, no port), the profile's controls label
// and the path "/src/browser.html".
bool is_session_controls_page(std::string_view webview_label, std::string_view address, std::string_view profile_id);

// The navigation guard of the controls pane: only its own page, whose query holds exactly
// one `profile` value, equal to the profile id.
bool browser_controls_navigation_allowed(std::string_view webview_label, std::string_view profile_id,
                                         std::string_view address);

// Who brings the focused browser to the front: the person (opening a task browser, a
// session, a run's view) or a run that started or went on by itself (a scheduled start, a
// wait that ended, a called task). Panes a run brings to the front may appear under a
// click or key a person already aimed at what lay there.
enum class PaneShowing { by_person, by_run };

// How long a pane that a run brought to the front drops the clicks and keys that reach it.
// A person who sees a pane appear needs about a quarter of a second to notice it and at
// least as long again to aim anew, and a double click's second press comes up to 400 ms
// after its first: input within this time was aimed at what lay there before.
inline constexpr std::chrono::milliseconds k_run_pane_input_hold{500};

// What a website pane made by open_focused_browser loads first: the starting page, or
// nothing, for a run whose first step opens its own page (which then asks the website for
// it once, not twice) and for a failed run that does not go on past a form it sent (whose
// pages only sending the form again would bring back).
enum class NewPaneStart { starting_page, blank };

// Shows the profile's focused browser for `worker_id` (none: the profile alone): hides
// every other profile's panes and sign-in windows, creates or reuses both panes, sends
// the website pane of a run-owned profile back to the run's approved starting page when
// it shows a page outside the run's websites, lays both out, tells the controls page the
// remembered address ("focused-browser-navigation"), and shows and focuses the workspace
// window. Brought by a run, the panes that were hidden take no input for
// k_run_pane_input_hold once shown. A website pane it makes starts as `start` says; the
// starting page is checked either way. A pane that holds no page has no address announced.
// Fails with "Tovik window is not open", "The approved starting page is invalid.", the
// website pane's or the store's text, or the shell's; what was done stays done. Window work
// is carried to the main thread. Requires: not the main thread.
Result<> open_focused_browser(const platform::shell::AppHandle& app, const records::BrowserProfile& profile,
                              const std::optional<std::string>& worker_id,
                              PaneShowing showing = PaneShowing::by_person,
                              NewPaneStart start = NewPaneStart::starting_page);

// Lays the profile's open panes out again for the workspace window's current size and
// re-announces its open element picker, its address (none while its website pane holds no
// page), that its page closed with its web process when it has (announce_page_ended) and
// its run's state. Creates, shows and hides nothing. Fails with "The element picker is unavailable. Reopen Tovik and try
// again.", "Tovik window is not open" or the shell's text. Window work is carried to the
// main thread. Requires: not the main thread.
Result<> sync_focused_browser(const platform::shell::AppHandle& app, std::string_view profile_id);

// Shows or hides the profile's website pane; "Focused site is not open" when it has none.
// Main thread.
Result<> set_focused_site_visible(platform::shell::Shell& shell, std::string_view profile_id, bool visible);

}  // namespace tovik::browser
