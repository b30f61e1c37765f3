#pragma once
// Opening a saved browser profile on its own, so that the user can sign in to its website
// or look at it: its focused browser without a task, and its last use recorded.

#include <string_view>

#include "platform/shell/app_handle.h"
#include "records/results/result_views.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::browser {

// Shows the profile's focused browser without a worker, then sets it "ready" with the last
// use now (a cleared profile becomes ready again) and answers it as re-read. Fails with
// "Browser session not found", the focused browser's text (nothing is written then) or
// the store's. Requires: not the main thread.
Result<records::BrowserProfile> open_browser_profile(const platform::shell::AppHandle& app, std::string_view id);

// Records that the person opened the profile's browser now: it is "ready" with its last use
// set, which is what the creator takes for a signed-in website (a profile a run made and
// nobody opened has no last use). On the caller's connection.
Result<> mark_browser_profile_opened(store::Database& connection, std::string_view id);

// A cleared profile whose browser a run shows is "ready" again, since the person may sign in
// there during the run; its last use is left as it is. A profile that is not cleared is left
// unchanged. On the caller's connection and transaction.
Result<> mark_cleared_profile_in_use(store::Database& connection, std::string_view id);

}  // namespace tovik::browser
