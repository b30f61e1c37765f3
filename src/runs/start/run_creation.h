#pragma once
// Writing a new live run: the run row, its schedule resume state and plan decisions, its
// queued step runs with their settings and contracts, its frozen marketplace authority,
// the record of the runtime that executes it, the worker's running status and the start's
// activity line. Both run starts (local_run_start.h, browser_run_start.h) write their run
// through create_run once they have checked the worker again in the same transaction; the
// re-checks stay with each start, because each guards what its own runtime depends on.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/results/result_views.h"
#include "records/marketplace/run_authority_records.h"
#include "records/workers/worker_records.h"
#include "runs/start/live_run_request.h"
#include "runs/start/run_start_checks.h"
#include "store/sqlite/database.h"
#include "support/result.h"
#include "workers/plans/plan_run_check.h"

namespace tovik::runs {

// What a run executed in the worker's browser profile is created with, beyond any run.
struct BrowserRunBinding {
    const records::BrowserProfile& profile;  // the worker's assigned profile
    std::string_view control_state;          // "running" when its pane is open, else "waiting_for_page"
    const DraftingStarts& drafting;          // checked again once the run row exists
};

// Everything a new run is made of. The references must outlive the create_run call.
struct RunCreation {
    const LiveRunRequest& request;
    const workers::VerifiedRunPlan& plan;
    const std::vector<records::WorkerStep>& selected;  // the steps the run carries out, in order
    const std::optional<records::PreparedAuthority>& authority;  // as loaded in this transaction
    const std::string& run_id;  // a fresh store::new_id("run"), taken by the start
    std::int64_t now;           // the run's start time
    // Present for a browser run; absent for a run executed in process without a browser.
    std::optional<BrowserRunBinding> browser;
};

// Writes the run inside the caller's immediate transaction, in this order: the run row
// ("running", started and created `now`), a browser run's drafting re-checks, the schedule
// resume state, the plan decisions (only the selected plan steps for an isolated test),
// one queued step run per selected step, the frozen authority, then the runtime: a
// browser-free run is admitted to local execution (admit_local_execution), a browser run
// is marked "browser". A run that is not an isolated test sets its worker running (last
// run `now`); a browser run then binds the profile's browser state to the run; last, the
// activity line ("worker_started", or "step_test_started" for an isolated test) is
// recorded. A browser-free run's step settings must be readable, executable without a
// browser and, for items the user provides, present. Answers a browser-free run's runtime
// identifier ("local-run:" and the run id); none for a browser run. Any failure is the
// first step's text, and the caller's rollback leaves nothing written.
Result<std::optional<std::string>> create_run(store::Database& connection, const RunCreation& creation);

}  // namespace tovik::runs
