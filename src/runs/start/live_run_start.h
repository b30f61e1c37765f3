#pragma once
// Starting a live run of a worker: the user's run and step tests, scheduled and campaign
// runs. A Marketing workflow task is handed to the marketing runs. A run whose selected
// steps all run without a browser starts as a local run and is driven in the background;
// any other run opens the worker's browser profile (browser_run_start.h).

#include "platform/shell/app_handle.h"
#include "records/workers/worker_detail.h"
#include "runs/start/live_run_request.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::runs {

// Checks in order that the worker has no live run ("This worker already has a live run."; a
// run whose carrying process has ended is repaired first, as the repair of interrupted runs
// does, and a run of this process whose end a full disk kept out is failed first
// (fail_runs_left_running): neither counts),
// exists ("Task not found"), has an active plan version, passes the Marketing workflow
// readiness check (its sentence ends the start), has a selection of steps and, for a task
// so large that its run's end needs it, the disk room to end that run (the store's text for
// a full disk otherwise; keep_room_to_end_next_run), then starts
// the run on the caller's `connection`, which has no transaction open. A Marketing workflow
// task, except in the isolated step tests, is handed whole to the installed marketing start
// (marketing_workflow_start.h), which runs its preparation, AI work included, on this
// thread. Any thread but the main one (the run is published and advanced from here).
// Requires: `app.valid()`.
Result<> begin_live_run(store::Database& connection, const platform::shell::AppHandle& app,
                        const LiveRunRequest& request);

// begin_live_run on a connection of its own, answering the worker's detail after the start
// (for a handed-off start, the detail the marketing run answered).
Result<records::WorkerDetail> start_live_run(const platform::shell::AppHandle& app, const LiveRunRequest& request);

}  // namespace tovik::runs
