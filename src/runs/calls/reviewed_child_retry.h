#pragma once
// The user's retry of a call held for review: the existing child's failed actions are
// queued again (a completed child is kept as it is) and the parent waits for it again.

#include <cstdint>
#include <string_view>

#include "records/marketplace/release_records.h"
#include "store/sqlite/database.h"
#include "support/result.h"
#include "task_calls/invocations/invocation.h"

namespace tovik::runs {

// Refuses a call that is not in review ("Only an unresolved reviewed call can retry its
// existing child"), a parent that moved on, a child whose frozen copy, scope, profile or
// state no longer permits it, and a child with an action still in flight. Answers the
// reactivated invocation. Requires: the caller's immediate transaction.
Result<task_calls::TaskCallInvocation> retry_reviewed_child_call(store::Database& connection,
                                                                 std::string_view invocation_id, std::int64_t now,
                                                                 const records::TrustConfiguration& trust);

}  // namespace tovik::runs
