#include "workers/definition/live_run_guard.h"

#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"

namespace tovik::workers {

Result<> ensure_worker_free_to_run(store::Database& connection, std::string_view worker_id,
                                   std::optional<std::string_view> browser_profile_id) {
    if (TRY(store::query_bool(connection,
                              "SELECT EXISTS(SELECT 1 FROM worker_runs WHERE worker_id=?1 AND status IN "
                              "('running','paused','waiting','approval_required'))",
                              worker_id)))
        return fail(ErrorKind::in_use, "This worker already has a live run.");
    if (!browser_profile_id)
        return {};
    if (TRY(store::query_bool(
            connection,
            "SELECT EXISTS(SELECT 1 FROM browser_runtime_state b JOIN worker_runs r ON r.id=b.run_id "
            "WHERE b.profile_id=?1 AND r.status IN ('running','paused','waiting','approval_required'))",
            *browser_profile_id)))
        return fail(ErrorKind::in_use, "This website session is already being used by another worker.");
    return {};
}

}  // namespace tovik::workers
