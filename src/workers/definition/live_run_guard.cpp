#include "workers/definition/live_run_guard.h"

#include "store/row_readers/browser_row_readers.h"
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
    // The refusal keeps its sentence, which callers and other programs read, and names the
    // task whose live run holds the session after it.
    if (auto holder = TRY(store::select_task_using_profile(connection, *browser_profile_id)))
        return fail(ErrorKind::in_use, std::string(k_session_in_use) + " The task “" + *holder + "” is using it.");
    return {};
}

}  // namespace tovik::workers
