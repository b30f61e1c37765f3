#pragma once
// The website steps of a browser run, handed to the run's website pane: "open_page" starts
// a tracked navigation, "read_job_postings" reads the run's queued postings one page load
// each, every other step becomes a job for the page bridge, whose report
// (complete_live_step) ends the attempt. A time limit fails an attempt the page leaves
// unanswered.

#include <chrono>

#include <nlohmann/json_fwd.hpp>

#include "platform/shell/app_handle.h"
#include "runs/advance/live_step_completion.h"
#include "runs/advance/step_admission.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::runs {

// How long a step waits for a load of the pane under way (a click that sent the page
// elsewhere) before it is handed to whatever page the pane then holds.
inline constexpr std::chrono::milliseconds k_load_under_way_limit{20000};

// Starts the admitted attempt in the pane of the profile `attempt.runtime_id` and returns
// at once; the attempt stays running. Answers the attempt's failure text ("Open page step
// needs a URL", "Invalid page URL", "The website session is not open. Reopen it and retry
// this step.", the navigation's or the shell's text), which the caller hands to the
// step's failure choice. Requires: not the main thread; `app.valid()`.
Result<> dispatch_website_step(store::Database& connection, const platform::shell::AppHandle& app,
                               const StepAttemptIdentity& attempt, const AdmittedStep& step,
                               const nlohmann::json& settings);

}  // namespace tovik::runs
