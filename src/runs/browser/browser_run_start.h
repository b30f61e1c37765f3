#pragma once
// Starting a live run that needs the browser: the run, its queued step runs and the
// binding to the worker's browser profile in one transaction, then the profile's website
// pane opened and the start-up watchdog armed.

#include <vector>

#include "platform/shell/app_handle.h"
#include "records/workers/worker_records.h"
#include "runs/start/live_run_request.h"
#include "store/sqlite/database.h"
#include "support/result.h"
#include "workers/plans/plan_run_check.h"

namespace tovik::runs {

// The start of a browser run after its caller's checks (free worker, plan, selection):
// `steps` are the worker's steps as read, `selected` the run's selection. Re-checks inside
// the transaction that nothing changed ("The workflow or its browser session changed
// before the run started. Review the task and try again."). A window that cannot open
// fails the new run before its first step and answers the window's text. Writes on the
// caller's `connection` (no transaction open), and on a new one to fail the run when its
// window cannot open. Requires: not the main thread; `app.valid()`.
Result<> start_browser_run(store::Database& connection, const platform::shell::AppHandle& app,
                           const LiveRunRequest& request,
                           const records::Worker& worker, const std::vector<records::WorkerStep>& steps,
                           std::vector<records::WorkerStep> selected, const workers::VerifiedRunPlan& plan);

}  // namespace tovik::runs
