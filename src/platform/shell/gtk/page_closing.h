#pragma once
// The app pages' last word before their views close. A page may have work that must reach
// the program as it closes (a changed draft, for one); a view that is destroyed at once
// drops its message handler, and what the page sends while it goes has nowhere to go. So
// before its views close, the shell asks each app page to finish that work and waits for
// the answers, within a bound, so that the close still ends whatever a page does.

#include <chrono>
#include <functional>
#include <vector>

#include <webkit2/webkit2.h>

namespace tovik::platform::shell::gtk {

// How long the close waits for the pages' answers at most.
inline constexpr std::chrono::milliseconds k_page_closing_limit{3000};

// Asks the pages of `web_views` to finish what they do as they close, and runs `then` on
// the main thread once every page has answered (a page with nothing to finish answers at
// once), or once `limit` has passed, whichever comes first; with no view, at once. The
// views may go meanwhile. Main thread.
void finish_page_closing(const std::vector<WebKitWebView*>& web_views, std::chrono::milliseconds limit,
                         std::function<void()> then);

}  // namespace tovik::platform::shell::gtk
