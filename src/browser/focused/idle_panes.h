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
// (a run bound to the profile that has not completed, failed or been cancelled). The store
// is read on the calling thread; each pane's use is looked at again on the main thread as
// it closes, so a profile whose view is being opened, or on whose hidden pane a run started
// since the read (pane_use.h), keeps its panes. Answers how many profiles' panes it closed.
// Fails with the store's text or the pane operation's, and at once with ErrorKind::no_pane
// where no pane can be. Requires: not the main thread (it waits for it).
Result<std::int64_t> close_idle_panes(const platform::shell::AppHandle& app);

// The same closing, handed to the main thread without waiting for it: for a run's end,
// which goes on whether or not the main thread runs anything now. Fails only with the
// store's text, or with ErrorKind::no_pane where no pane can be. Any thread but the main one
// (the store is read here).
Result<> hand_over_idle_panes_closing(const platform::shell::AppHandle& app);

}  // namespace tovik::browser
