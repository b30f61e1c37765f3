#pragma once
// Reading back the callable versions of tasks on this device by their pins, for tasks
// still installed and as kept after a task was deleted. Reads only; the caller's
// connection and transaction.

#include <string_view>

#include "records/task_calls/callable_snapshot.h"
#include "records/task_calls/callable_types.h"
#include "store/sqlite/database.h"
#include "support/result.h"
#include "task_calls/callables/plan_services.h"

namespace tovik::task_calls {

// Nothing when the task exists as a local worker, else "This task is not installed
// locally. Restore or install it before using its callable versions.".
Result<> require_task_installed(store::Database& connection, std::string_view task_id);

// The snapshot of the version that the pin names as this device keeps it, whether or not
// its task is still installed: the version and its dependencies are proven against the
// pin and the snapshot passes the complete callable check of today's rules. For reading
// what a task was built against; a call that will run needs `load_task_callable_version`.
Result<records::Snapshot> load_kept_callable_version(store::Database& connection,
                                                     const records::CallableVersionPin& pin,
                                                     const PlanServices& services);

// The snapshot of the version that the pin names, once the task is known to be installed,
// the version and its dependencies are proven against the pin and the snapshot passes the
// complete callable check of today's rules.
Result<records::Snapshot> load_task_callable_version(store::Database& connection,
                                                     const records::CallableVersionPin& pin,
                                                     const PlanServices& services);

}  // namespace tovik::task_calls
