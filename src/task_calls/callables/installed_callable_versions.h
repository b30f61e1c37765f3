#pragma once
// Reading back the callable versions of tasks installed on this device by their pins.
// Reads only; the caller's connection and transaction.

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

// The snapshot of the version that the pin names, once the task is known to be installed,
// the version and its dependencies are proven against the pin and the snapshot passes the
// complete callable check of today's rules.
Result<records::Snapshot> load_task_callable_version(store::Database& connection,
                                                     const records::CallableVersionPin& pin,
                                                     const PlanServices& services);

}  // namespace tovik::task_calls
