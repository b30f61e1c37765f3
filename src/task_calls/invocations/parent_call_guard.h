#pragma once
// The guard every change of an open call's parent side passes: the parent still waits for
// its child exactly where the call left it.

#include "store/sqlite/database.h"
#include "support/result.h"
#include "task_calls/invocations/invocation.h"

namespace tovik::task_calls {

enum class ParentPause {
    refused,  // only a running parent whose binding waits for the child is current
    allowed,  // a parent paused, taken over or needing attention is current as well
};

// Nothing when the parent run, its calling step run at the call's attempt (still running)
// and its binding to the call's parent profile are current; else "The parent call is no
// longer current; this callback cannot change it", or the store's text. Reads only.
Result<> require_parent_call_current(store::Database& connection, const TaskCallInvocation& invocation,
                                     ParentPause pause);

}  // namespace tovik::task_calls
