#include "questions/open_run_schedule.h"

#include "store/sqlite/statement.h"

namespace tovik::questions {

Result<> keep_worker_state_for_open_runs(store::Database& connection, std::string_view worker_id,
                                         std::string_view status, std::optional<std::int64_t> next_run_at) {
    auto update = TRY(connection.prepare(
        "UPDATE worker_runs SET schedule_resume_status=?2,schedule_resume_at=?3,schedule_resume_preserved=1 WHERE "
        "worker_id=?1 AND completed_at IS NULL AND schedule_resume_status IS NOT NULL"));
    TRY(update.bind_all(worker_id, status, next_run_at));
    return update.run();
}

}  // namespace tovik::questions
