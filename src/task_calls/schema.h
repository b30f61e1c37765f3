#pragma once
// The tables of task calls: immutable callable versions, and per root run the call
// budget, the invocations with their frozen snapshots, and the charge of each attempt.

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::task_calls {

// task_callable_versions with the triggers that refuse every update and delete.
Result<> ensure_task_callable_versions_table(store::Database& connection);

// task_call_roots, task_call_invocations (idx_task_call_root) and
// task_call_action_charges, with the triggers that keep live invocations, frozen
// snapshots and attempt charges intact. Runs after worker_step_attempts exists.
Result<> ensure_task_call_roots_table(store::Database& connection);

}  // namespace tovik::task_calls
