#pragma once
// The repairs of runs that an ended process left behind: waits whose deadline was stored
// in an older form (at start-up), and runs that were executing when their process ended.

#include <cstdint>

#include "store/carriers/run_carriers.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::runs {

// Recomputes the deadline of every waiting `wait_until` step of a waiting run (task-call
// children excepted) whose output lacks the millisecond marker, from its saved settings and
// its start; a wait whose settings cannot give one fails with its run. One immediate
// transaction on the caller's connection; a store failure rolls it back and gives its text.
Result<> correct_wait_deadlines(store::Database& connection, std::int64_t now);

// Fails every run that an ended process left executing (running, or paused while a step
// was running; task-call children, workflow runs and parents of an open call excepted) at
// its first open step, closes that step's running attempts with it, sets the worker (not for
// an isolated test) and the run's execution owner to need attention, and records
// "run_interrupted"; task calls are reconciled first (recover_task_calls_on_startup). Only
// what `carriers` finds gone is taken: a run that another process still carries is left
// to it. At the start, workers whose run is the parent of a call needing review are set to
// need attention as well; later only when a call was reconciled. A running run (not a
// validation run) whose step runs had all completed or been skipped is completed instead
// (the exit came between its last step and its end). The candidates are read first and
// again under the write lock, so a repair that finds nothing gone writes nothing and takes
// no write lock. A run that an ended process left with page actions on its page (running,
// between two steps, waiting for an approval, paused or waiting) goes through the rule of
// gone pages first (gone_page_repair.h): when the durable record shows actions made on the
// page that ended with the process, the run fails at its current step saying so, and its
// lost actions fail with it, so that a retry makes them again with fresh approvals.
// Answers the number of task calls and runs recovered; a store failure rolls back and gives
// its text. Requires: no transaction open on `connection`.
Result<std::int64_t> recover_interrupted_runs(store::Database& connection, std::int64_t now,
                                              store::CarrierCheck& carriers);

// The same at the start of the process that owns the store (RepairTime::start), and then
// remove_notes_of_ended_runs.
Result<std::int64_t> recover_interrupted_runs(store::Database& connection, std::int64_t now);

// For a start that meets a run of its task under way: that run may be one whose carrier has
// ended (a tool killed beside the window, whose own repair comes up to a second later), so
// the carriers' marks are looked at now, whichever process and command last carried the
// run, and what an ended carrier left is repaired (RepairTime::later). Writes nothing while
// every carrier lives; does nothing inside a transaction, where a repair cannot commit.
Result<> repair_runs_of_ended_carriers(store::Database& connection);

// Removes the notes that ended runs left for a later repair (run_end_notes.h) whose run now
// stands ended, or is no longer in the store: nobody reads them. A note of a run still
// under way stays. Reads the store and writes nothing in it; throws std::bad_alloc. Any
// thread.
Result<> remove_notes_of_ended_runs(store::Database& connection);

}  // namespace tovik::runs
