#include "workers/schedules/run_schedule_state.h"

#include "store/sqlite/statement.h"

namespace tovik::workers {

Result<> update_run_schedule_resume_state(store::Database& connection, std::string_view worker_id,
                                          std::string_view status, std::optional<int64_t> next_run_at) {
    auto statement = TRY(connection.prepare(R"sql(
UPDATE worker_runs SET schedule_resume_status=?2,schedule_resume_at=?3,schedule_resume_preserved=1
WHERE worker_id=?1 AND execution_mode<>'call_task'
AND (status IN ('running','paused','waiting','approval_required')
  OR (status='failed' AND id=(SELECT id FROM worker_runs WHERE worker_id=?1 AND execution_mode<>'call_task'
                              ORDER BY started_at DESC,id DESC LIMIT 1))))sql"));
    TRY(statement.bind_all(worker_id, status, next_run_at));
    return statement.run();
}

}  // namespace tovik::workers
