#include "task_calls/callables/installed_callable_versions.h"

#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "task_calls/callables/callable_contract.h"
#include "task_calls/callables/callable_versions.h"

namespace tovik::task_calls {

Result<> require_task_installed(store::Database& connection, std::string_view task_id) {
    if (!TRY(store::query_bool(connection, "SELECT EXISTS(SELECT 1 FROM workers WHERE id=?1)", task_id)))
        return fail("This task is not installed locally. Restore or install it before using its callable versions.");
    return {};
}

Result<records::Snapshot> load_kept_callable_version(store::Database& connection,
                                                     const records::CallableVersionPin& pin,
                                                     const PlanServices& services) {
    records::Snapshot snapshot = TRY(load_callable_snapshot(connection, pin));
    // A version stored under rules that no longer hold cannot be loaded.
    TRY(check_callable_contract(snapshot, services));
    return snapshot;
}

Result<records::Snapshot> load_task_callable_version(store::Database& connection,
                                                     const records::CallableVersionPin& pin,
                                                     const PlanServices& services) {
    TRY(require_task_installed(connection, pin.task_id));
    return load_kept_callable_version(connection, pin, services);
}

}  // namespace tovik::task_calls
