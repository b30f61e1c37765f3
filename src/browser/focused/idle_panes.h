#pragma once
// Letting go of the panes nobody uses: each profile's website pane and its controls pane
// keep web processes (and their memory) for as long as they are open, so once no run, no
// open view and no sign-in window uses them they are closed, and their processes end. A
// later run or view opens them again, with the profile's website data as it was kept.

#include <cstdint>

#include "platform/shell/app_handle.h"
#include "support/result.h"

namespace tovik::browser {

// Closes the website pane and the controls pane of every profile whose website pane is
// hidden (no open view), that has no sign-in window open, and that no run under way uses
// (a run bound to the profile that has not completed, failed or been cancelled); a profile
// whose focused browser is being opened meanwhile keeps its panes. Answers how many
// profiles' panes it closed. Fails with the store's text or the pane operation's.
// Requires: not the main thread.
Result<std::int64_t> close_idle_panes(const platform::shell::AppHandle& app);

}  // namespace tovik::browser
