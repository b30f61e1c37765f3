/*
 * Hands the worker's status and next run time to run_records, which does the writing, and passes
 * back its error or plain success.
 */
#include "questions/open_run_schedule.h"

#include "run_records/run_writes.h"

namespace tovik::questions {

Result<> keep_worker_state_for_open_runs(store::Database& connection, std::string_view worker_id,
                                         std::string_view status, std::optional<std::int64_t> next_run_at) {
    TRY(run_records::keep_schedule_resume_state_of_open_runs(connection, worker_id, status, next_run_at));
    return {};
}

}  // namespace tovik::questions
