#pragma once
// The note that a request the pane's page started after actions that had reported that they
// sent nothing was theirs, or may have been (page_load_state.h), written in the pane's order
// of page writes, kept across a store that another program holds
// (run_records/kept_page_writes.h).

#include <string_view>
#include <vector>

#include "browser/pane/page_load_state.h"
#include "platform/shell/app_handle.h"
#include "support/result.h"

namespace tovik::browser {

// What the later request was: a request, or a form sent.
enum class LateRequest { request, form_sent };

// Writes, or keeps for the scheduler's next tick, what the quiet `actions` of the pane of
// `profile_id` (note_page_request's or note_page_form_sent's answer) sent: a form sent counts
// for each of them, as the page it leads to answers that form; a request for the one action
// alone, or, after several, for each as one it may have set off. Answers a failure of any kind but a busy store. Requires: not the main thread.
Result<> note_request_after_quiet_actions(const platform::shell::AppHandle& app, std::string_view profile_id,
                                          const std::vector<QuietPageAction>& actions, LateRequest request);

}  // namespace tovik::browser
