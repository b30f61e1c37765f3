#pragma once
// Sign-in windows: a page in a profile's website pane that opens a window (many sites sign
// in that way) gets a window of Tovik's own, which shares the profile's website data, stays
// in front of the workspace window, centred on it and aligned with its top, may show only
// what the profile's scope allows, and opens no further window.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell/app_handle.h"
#include "platform/shell/shell.h"

namespace tovik::browser {

// The options of the sign-in window for the request, or none to refuse it: an address
// that is not http or https, one the profile's scope refuses, or no workspace window.
// The window is 560 x 720, or the size the page asked for, and at least 420 x 560. It is
// built hidden and placed on the main thread, shown by the shell once its page is ready,
// and placed again about 40, 200 and 800 ms later, by delays that are the application's
// work (ipc::run_blocking_after). A window that cannot be built is reported on standard
// error. Main thread.
std::optional<platform::shell::WindowOptions> open_sign_in_window(const platform::shell::AppHandle& app,
                                                                  std::string_view profile_id,
                                                                  const platform::shell::NewWindowRequest& request);

// The new-window handler of the profile's website pane. It holds `app` weakly, since the
// pane that keeps it belongs to the application, and refuses every request once the
// application has gone.
std::function<std::optional<platform::shell::WindowOptions>(platform::shell::Shell&,
                                                            const platform::shell::NewWindowRequest&)>
sign_in_window_handler(const platform::shell::AppHandle& app, std::string profile_id);

// Centres the window horizontally on the workspace window and aligns it with its top;
// does nothing when either window is missing or cannot be read. Main thread.
void place_sign_in_window(platform::shell::Shell& shell, std::string_view label);

// The window's title follows its page's ("{title} — Tovik"; a blank title keeps the old
// one), and the window is placed again. Main thread.
void on_sign_in_title_changed(platform::shell::Shell& shell, std::string_view label, std::string_view title);

}  // namespace tovik::browser
