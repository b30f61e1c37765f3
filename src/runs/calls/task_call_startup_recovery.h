#pragma once
// Open task calls whose child's process ended, and the two status writers recovery shares with the
// settlement and controls of calls: cancelling a call and sending it to review.

#include <cstdint>
#include <string_view>

#include "store/carriers/run_carriers.h"
#include "store/sqlite/database.h"
#include "support/result.h"
#include "task_calls/invocations/invocation.h"

namespace tovik::runs {

enum class CancelParent {
    no,   // the child alone
    yes,  // the child, then the parent run
};

// Stops the child's (and the parent's) repeated groups, skips their running attempts and
// unfinished step runs and cancels the runs that have not ended, all with `message`; their
// bindings go idle; the call becomes cancelled. No status guard: the caller checked the call.
// Writes inside the caller's transaction.
Result<> cancel_task_call(store::Database& connection, const task_calls::TaskCallInvocation& invocation,
                          std::int64_t now, std::string_view message, CancelParent parent);

// The call goes to needs_review; its parent run pauses with `message` and its binding needs
// attention. Writes inside the caller's transaction.
Result<> mark_task_call_needs_review(store::Database& connection, const task_calls::TaskCallInvocation& invocation,
                                     std::string_view message, std::int64_t now);

// Reconciles every active or paused call whose child run's carrier `carriers` finds gone,
// oldest first, with its parent and child: a call whose parent is no longer current loses
// its child; a child still waiting in place, or held paused, is left alone; a completed
// child sends the call to review, a cancelled one cancels both runs, and any other child
// fails with the restart sentence and sends the call to review. A call whose child another
// process still carries is that process's to settle. Answers how many calls changed.
// Requires: the caller's immediate transaction, which any failure rolls back.
Result<std::int64_t> recover_task_calls_on_startup(store::Database& connection, std::int64_t now,
                                                   store::CarrierCheck& carriers);

// Whether an active or paused call has a child whose carrier is gone and that is not simply
// waiting in place or paused: the calls that recover_task_calls_on_startup would change.
// Reads only.
Result<bool> has_abandoned_task_calls(store::Database& connection, store::CarrierCheck& carriers);

}  // namespace tovik::runs
