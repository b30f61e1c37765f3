#pragma once
// A `read_job_postings` step in a browser run: one attempt reads every posting the run
// queued, one page load each. The step's pane is sent to the next claimed posting, the
// page's report (or the posting's time limit) stores what it read, and the step completes
// with its counts once no queued posting is left.

#include <optional>
#include <string>
#include <string_view>

#include "platform/shell/app_handle.h"
#include "runs/advance/live_step_completion.h"
#include "support/result.h"

namespace tovik::runs {

// Claims the step's next posting and sends the profile's website pane to it, arming the
// posting's time limit. Answers true when the run now waits (for a posting's page, for the
// user, or because the attempt's failure choice took over: a refused navigation, an
// unusable pane or an unreadable queued address fails the attempt), false when the step
// completed and the caller is to advance the run. Fails with the claim's refusals of a
// stale attempt or the store's text. Opens its own connections. Requires: not the main
// thread; `app.valid()`.
Result<bool> continue_with_next_browser_step(const platform::shell::AppHandle& app,
                                             const StepAttemptIdentity& attempt);

// Stores the read of `queue_item_id` (`output_json` none when the page sent nothing,
// `error` the page's or the time limit's sentence), then goes on with the next posting,
// advancing the run when the step completed; that going on is made in the pane's order and
// kept across a busy store (`browser::end_in_pane_order`), and one that fails otherwise
// fails the step. Fails with the texts of `store_job_posting_read`; a report for a posting
// no longer being read changes nothing. Requires: not the main
// thread; `app.valid()`.
Result<> complete_job_posting_read(const platform::shell::AppHandle& app, const StepAttemptIdentity& attempt,
                                   std::string_view queue_item_id, const std::optional<std::string>& output_json,
                                   const std::optional<std::string>& error);

}  // namespace tovik::runs
