#pragma once
// Steering a run that is under way: stop, pause, take over by hand, continue. The same
// operations serve a run in the controlled browser and a browser-free local run, since
// both are reached through execution_runtime_bindings by their runtime identifier.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::runs {

enum class RunAdvance {
    later,  // nothing more to do now: the run waits, is held or has ended
    now,    // `continue` put the run back to running: the caller advances it
};

// Applies `action` ("stop", "pause", "takeover" or "continue") to the run `run_id` shown in
// `runtime_id`. Refusals are sentences with nothing written ("Unknown run control" for any
// other action, checked after the run's own state); a failure after a write leaves the
// rollback to the caller. Requires: the caller holds an immediate transaction on
// `connection` and rolls it back on any failure.
Result<RunAdvance> apply_run_control(store::Database& connection, std::string_view runtime_id,
                                     std::string_view run_id, std::string_view action);

// `apply_run_control` in its own immediate transaction, committed only after a success.
// Requires: no transaction open on `connection`.
Result<RunAdvance> apply_run_control_in_transaction(store::Database& connection, std::string_view runtime_id,
                                                    std::string_view run_id, std::string_view action);

// Ends what a run that has just been made 'cancelled' still has under way, as a stop does:
// its repeated groups stop, its running attempt and every open step run are skipped with
// the stop's messages, its worker gets its schedule back and its owner (`runtime_id`, a
// browser profile or local runtime identifier, when it has one) goes idle. Writes inside
// the caller's immediate transaction.
Result<> end_work_of_stopped_run(store::Database& connection, std::optional<std::string_view> runtime_id,
                                 std::string_view run_id, std::int64_t now);

enum class PausedParent {
    refused,  // a task-call child moves only while its parent runs and waits for it
    allowed,  // a paused parent (held by the user, the engine or a failure) also lets it move
};

// True when the run may be controlled or advanced now: any run outside a task call, or a
// task-call child whose parent invocation, parent step attempt and both bindings are still
// current. False for a missing run and for a half-linked call run. Reads only.
Result<bool> read_run_call_role(store::Database& connection, std::string_view runtime_id, std::string_view run_id,
                                PausedParent paused_parent);

// What `read_run_call_role` starts from, facts that never change for a run: whether it runs
// as a called child and whether an invocation names it as its child.
struct RunCallRole {
    bool call_task = false;
    bool named_child = false;
};

// The two columns of a RunCallRole, in that order, for a query that already reads the run's
// `worker_runs` row under `run_alias`: a caller that reads the run anyway learns its role
// in the same statement.
std::string run_call_role_columns(std::string_view run_alias);

// `read_run_call_role` for a run whose role was read already (from the columns above).
Result<bool> check_run_call_role(store::Database& connection, std::string_view runtime_id, std::string_view run_id,
                                 RunCallRole role, PausedParent paused_parent);

// True when the run, bound once to `runtime_id`, holds exactly one clean timed wait: it is
// waiting or paused with a resume time, its one waiting step run is a wait or a question
// with the same resume time, and no step run is running. Reads only.
Result<bool> is_run_waiting_in_place(store::Database& connection, std::string_view runtime_id,
                                     std::string_view run_id);

// The runtime identifier that owns the run of that worker (a browser profile id or a local
// runtime identifier), or nothing when it has no owner. Reads only.
Result<std::optional<std::string>> runtime_binding_profile_id(store::Database& connection, std::string_view run_id,
                                                              std::string_view worker_id);

// The status of that worker's run while it has not ended, or nothing. Reads only.
Result<std::optional<std::string>> open_run_status(store::Database& connection, std::string_view worker_id,
                                                   std::string_view run_id);

}  // namespace tovik::runs
