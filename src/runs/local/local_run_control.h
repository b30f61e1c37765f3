#pragma once
// The workspace page's controls of a browser-free local run: stop, pause, continue and
// retry, on the task's current local run only.

#include <string>
#include <string_view>

#include "records/workers/worker_detail.h"
#include "platform/shell/app_handle.h"
#include "runs/control/run_control.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::runs {

struct CurrentLocalRun {
    std::string runtime_id;  // "local-run:" and the run id
    std::string worker_id;
};

// The run's local owner while the run owns a local execution session and is its worker's
// newest run; else "This run is no longer the task's current local run. Reopen the task
// before continuing.". Reads on the caller's connection.
Result<CurrentLocalRun> check_current_local_run(store::Database& connection, std::string_view run_id);

struct LocalRunControlOutcome {
    CurrentLocalRun run;
    RunAdvance advance = RunAdvance::later;
};

// Applies `action` to the current local run in one immediate transaction, committed only
// after a success. A run taking part in an open task call accepts only the `continue` of
// the active call's child. Requires: no transaction open on `connection`.
Result<LocalRunControlOutcome> control_local_run_in_transaction(store::Database& connection, std::string_view run_id,
                                                                std::string_view action);

// The command's work on a connection of its own: applies the action, publishes the run's
// new state after the commit and answers the worker's refreshed detail. Main thread.
// Requires: `app.valid()`.
Result<records::WorkerDetail> control_local_run(const platform::shell::AppHandle& app, std::string_view run_id,
                                                std::string_view action);

}  // namespace tovik::runs
