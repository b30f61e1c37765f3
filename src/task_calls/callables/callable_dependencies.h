#pragma once
// The walk over every version that a callable snapshot pins, directly or through the
// versions it calls: each exists and is intact, each call is owned by a node of the
// caller's frozen plan and fed only from enabled earlier nodes, its bindings fit the
// called interface, and the graph stays within four nested calls, no task cycle, 25 child
// invocations, 8 MiB of distinct snapshot text and 10,000 action attempts. Reads only.

#include "records/task_calls/callable_snapshot.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::task_calls {

// Nothing, or the first violation met by the walk.
Result<> check_callable_dependencies(store::Database& connection, const records::Snapshot& snapshot);

}  // namespace tovik::task_calls
