#pragma once
// Leaving a profile's focused browser: its open element selection ends, its panes and
// sign-in windows are hidden (never closed), and the workspace window comes back in front
// and is told what to show next.

#include <optional>
#include <string>
#include <string_view>

#include "platform/shell/app_handle.h"
#include "support/result.h"

namespace tovik::browser {

struct ReturnToTovik {
    std::string profile_id;
    bool refresh = true;                   // absent or null counts as true
    std::optional<std::string> draft_worker_id;  // its plan draft is to be reviewed; wins over refresh
    std::optional<std::string> worker_id;  // shown when refreshing
};

// Emits "tovik-review-browser-draft" {workerId: the draft worker} when there is one, else
// "tovik-refresh" {workerId or null} when refreshing; nothing without a workspace window.
// Fails with "The element picker is unavailable. Reopen Tovik and try again.", the
// cancellation announcement's or the shell's text; what was done stays done. Main thread.
Result<> return_to_tovik(const platform::shell::AppHandle& app, const ReturnToTovik& request);

}  // namespace tovik::browser
