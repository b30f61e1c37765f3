#pragma once
// The user's pause, continue and stop of a task call as a whole: parent and child are
// frozen, restored or cancelled together.

#include <cstdint>
#include <string_view>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::runs {

enum class CallControl {
    pause,      // the user's pause and takeover: the child's exact state is recorded
    continue_,  // the recorded child state comes back; the parent waits for its child again
    stop,       // child and parent are cancelled together
};

// Applies the control to the open call: true when applied, false for a settled call, a
// pause of a paused call; the refusals of a parent that moved on or a child that changed
// state are sentences. Requires: the caller's immediate transaction, which it rolls back on
// an error.
Result<bool> apply_user_call_control(store::Database& connection, std::string_view invocation_id,
                                     CallControl control, std::int64_t now);

}  // namespace tovik::runs
