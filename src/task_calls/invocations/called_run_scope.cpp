#include "task_calls/invocations/called_run_scope.h"

#include "store/sqlite/query.h"
#include "task_calls/invocations/frozen_invocation.h"
#include "task_calls/invocations/invocation.h"

namespace tovik::task_calls {

namespace {

struct RunIdentity {
    std::string worker_id;
    std::string execution_mode;
};

Result<RunIdentity> read_run_identity(const store::Row& row) {
    return RunIdentity{TRY(row.text(0)), TRY(row.optional_text(1)).value_or("")};
}

}  // namespace

Result<std::optional<VerifiedCallScope>> verify_called_run_scope(store::Database& connection, std::string_view run_id) {
    auto run = TRY(store::query_row(connection, "SELECT worker_id,execution_mode FROM worker_runs WHERE id=?1",
                                    read_run_identity, run_id));
    if (!run)
        return std::optional<VerifiedCallScope>{};
    auto id = TRY(store::query_row(
        connection, "SELECT id FROM task_call_invocations WHERE child_run_id=?1",
        [](const store::Row& row) { return row.text(0); }, run_id));
    if (!id) {
        if (run->execution_mode == "call_task")
            return fail("This called run has no verified invocation scope; browser access is blocked.");
        return std::optional<VerifiedCallScope>{};
    }
    if (run->execution_mode != "call_task")
        return fail("The called run's execution identity changed; browser access is blocked.");
    TaskCallInvocation invocation = TRY(load_task_call_invocation(connection, *id));
    records::FrozenInvocation frozen = TRY(load_verified_frozen_invocation(connection, invocation));
    if (frozen.definition.task_id != run->worker_id)
        return fail("The called run no longer belongs to its pinned task.");
    VerifiedCallScope scope{invocation.id,
                            invocation.parent_run_id,
                            invocation.parent_step_run_id,
                            invocation.child_run_id,
                            invocation.child_profile_id,
                            invocation.status,
                            frozen.inherited_authority,
                            frozen.definition.permissions.browser_origins};
    if (scope.inherited_authority)
        std::erase_if(scope.origins, [&](const std::string& origin) {
            return !scope.inherited_authority->origins.contains(origin);
        });
    return std::optional<VerifiedCallScope>(std::move(scope));
}

}  // namespace tovik::task_calls
