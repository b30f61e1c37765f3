#pragma once
// The page's report of a website step it carried out for a run.

#include <optional>
#include <string>
#include <string_view>

#include "platform/shell/app_handle.h"
#include "records/runs/browser_inputs.h"
#include "support/result.h"

namespace tovik::runs {

// Accepts the report only from the profile's own website pane (`caller_label`) and only for
// the step run's current running attempt, from a page (`page_url`) inside the step's allowed
// websites when a scope restricts it; a success stores the output and advances the run,
// a failure applies the step's saved failure choice. Stale and refused reports change
// nothing and answer their sentence. `page_left_at` is given when the step sent the page
// elsewhere (a click that follows a link or posts a form): when the page was asked to
// unload, in milliseconds since the epoch; the step then ends with that load, at most
// k_load_under_way_limit later: a load that fails fails the step with its sentence (by its
// failure choice), and when the page the step acted on still stands, a retry acts on it
// again. A report that meets a store another connection holds, or that comes while its pane
// has earlier page writes kept, is kept and written in the pane's order at the scheduler's
// next tick (write_or_keep_report), and answers success. `approved_page`
// changed: the bridge did nothing, because the page was no longer the one the action's
// approval named; a failure report of a website-changing action so marked sends the action
// back to ask for approval again, on the page the pane shows now. `action_made` comes with
// the report of a click or text entry: whether the page's element received it; the
// action's durable record then says so, and what left for the website (a navigation when
// the page was sent elsewhere, else a request when the pane's page sent one meanwhile, else
// nothing). Opens its own connection; any thread but the main one. Requires: `app.valid()`.
enum class ApprovedPage { stood, changed };
Result<> complete_live_step(const platform::shell::AppHandle& app, std::string_view caller_label,
                            const std::optional<std::string>& page_url, const records::LiveStepCompletion& report,
                            std::optional<double> page_left_at = std::nullopt,
                            ApprovedPage approved_page = ApprovedPage::stood,
                            std::optional<bool> action_made = std::nullopt);

}  // namespace tovik::runs
