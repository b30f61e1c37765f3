#pragma once
// Taking a failed run up again: the same run goes back to running with its failed steps
// queued once more, so the next advance begins a new attempt where it stopped. Completed
// and skipped steps keep their results.

#include <cstdint>
#include <string_view>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::runs {

// Puts the failed run `run_id`, shown in the execution owner `runtime_id` (a browser
// profile id or a local session's runtime identifier), back to running: its failed step
// runs are queued again, the worker (unless the run is an isolated test) and the owner's
// control state become running. Fails, changing nothing the caller keeps, with:
// "This failed run is no longer current. Reopen it before retrying." when the run is not
// failed or not bound to that owner; the frozen marketplace authority's refusal;
// "Review the linked child invocation before retrying this run." for a task-call child or a
// run in an open task call; the live-run guard's sentences; the stopped-group guard's
// sentence; the rule of gone pages' refusal of a run that does not go on past a kept action
// ("The page the website answered can only be opened again by sending the form again, …");
// "There is no failed step to try again."; or a store failure's text.
// Requires: the caller holds an immediate transaction on `connection`, rolls it back on
// any failure, and after a success commits it, publishes the run state and advances the run.
Result<> retry_failed_run_in_browser(store::Database& connection, std::string_view runtime_id,
                                     std::string_view run_id);

// Queues every failed step run of the run again (completion time and error cleared; click
// and text-entry steps also need a new approval). Answers how many step runs changed.
// Attempt counts are kept, so the next attempt gets the next number. Writes on the caller's
// connection, inside the caller's transaction.
Result<std::int64_t> requeue_failed_step_runs(store::Database& connection, std::string_view run_id);

// True when the run has an active repeated group whose group step run is still iterating:
// such a run can be taken up again although none of its step runs failed.
Result<bool> has_iterating_repeat_group(store::Database& connection, std::string_view run_id);

}  // namespace tovik::runs
