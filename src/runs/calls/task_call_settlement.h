#pragma once
// The end of a task call: what a child run's new state makes of its call and its parent,
// and the settlement that follows every road by which a run may have ended.

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/shell/app_handle.h"
#include "store/sqlite/database.h"
#include "support/result.h"
#include "task_calls/invocations/invocation.h"

namespace tovik::runs {

enum class CallSettlement {
    none,             // nothing changed
    already_settled,  // the call ended earlier
    completed,        // the parent step holds the child's result; the parent goes on
    continued,        // the child failed under "continue"; the parent step holds the failed call
    needs_review,     // the call waits for the user; the parent run is paused
    failed,           // the child failed under "stop"; the parent step and run failed
    cancelled,        // the child was stopped; child and parent runs cancelled
};

// Closes the parent's running attempt of the calling step (the call's attempt only) with
// `status` and `error`; changes nothing when that attempt is no longer running. Writes
// inside the caller's transaction.
Result<> finish_step_attempt(store::Database& connection, const task_calls::TaskCallInvocation& invocation,
                             std::string_view status, std::int64_t now, std::optional<std::string_view> error);

// Applies the call's failure behaviour to a failed child: "pause" sends the call to review,
// "continue" completes the parent step with the failed call, "stop" fails the parent step
// and run. Answers needs_review, continued or failed. No status guard: the caller checked
// the call and its parent. Writes inside the caller's transaction.
Result<CallSettlement> apply_child_failure_behavior(store::Database& connection,
                                                    const task_calls::TaskCallInvocation& invocation,
                                                    std::string_view message, std::int64_t now);

// What a completed child hands back: its declared outputs by name, "call" naming the
// invocation and its pinned target, and "provenance" by output name. Refuses a child with
// unfinished actions, a frozen copy that fails its proof, missing required outputs and
// results above 8 MiB. Reads on the caller's connection.
Result<nlohmann::json> collect_child_call_result(store::Database& connection,
                                                 const task_calls::TaskCallInvocation& invocation);

// Decides what the child run's state makes of the call and writes it: the child's result
// into the parent step, its failure by the call's behaviour, its stop as a cancelled call.
// Refuses (writing nothing) when the parent no longer waits where the call left it.
// Requires: the caller's immediate transaction, which it rolls back on an error.
Result<CallSettlement> settle_task_call_invocation(store::Database& connection, std::string_view invocation_id,
                                                   std::int64_t now);

// When the run is the child of a task call, settles the call in one immediate transaction
// (the parent's worker then needs attention after a review or a stop, or gets its schedule
// back after a cancel), publishes the child's and the parent's state, and advances the
// parent when its step got the child's answer. Any other run is left alone. Any thread but
// the main thread's event handlers. Requires: `app.valid()`.
Result<> settle_task_call_child_run(const platform::shell::AppHandle& app, std::string_view run_id);

}  // namespace tovik::runs
