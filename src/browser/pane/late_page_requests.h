#pragma once
// The note that a request the pane's page started after its last action had reported that
// it sent nothing was that action's (page_load_state.h), written in the pane's order of page
// writes, kept across a store that another program holds (run_records/kept_page_writes.h).

#include <string_view>

#include "browser/pane/page_load_state.h"
#include "platform/shell/app_handle.h"
#include "support/result.h"

namespace tovik::browser {

// Writes, or keeps for the scheduler's next tick, that `action` of the pane of `profile_id`
// sent a request. Answers a failure of any kind but a busy store. Requires: not the main
// thread.
Result<> note_request_after_quiet_action(const platform::shell::AppHandle& app, std::string_view profile_id,
                                         const QuietPageAction& action);

}  // namespace tovik::browser
