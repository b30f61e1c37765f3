/*
 * Hands the worker's status and next start to the run-record writer, and answers only success or
 * that writer's failure.
 */
#include "workers/schedules/run_schedule_state.h"

#include "run_records/run_writes.h"

namespace tovik::workers {

Result<> update_run_schedule_resume_state(store::Database& connection, std::string_view worker_id,
                                          std::string_view status, std::optional<int64_t> next_run_at) {
    TRY(run_records::keep_schedule_resume_state_of_live_runs(connection, worker_id, status, next_run_at));
    return {};
}

}  // namespace tovik::workers
