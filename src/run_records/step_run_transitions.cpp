#include "run_records/step_run_transitions.h"

#include "run_records/owner_statement.h"

namespace tovik::run_records {

using detail::write;

Result<std::int64_t> complete_step_run(store::Database& connection, std::string_view step_run_id, std::int64_t now,
                                       std::optional<std::string_view> output_json) {
    return write(connection, "UPDATE worker_step_runs SET status='completed',completed_at=?2,output_json=?3 WHERE id=?1",
                 step_run_id, now, output_json);
}

Result<std::int64_t> complete_step_run_of_run(store::Database& connection, std::string_view step_run_id,
                                              std::string_view run_id, std::int64_t now,
                                              std::string_view output_json) {
    return write(connection,
                 "UPDATE worker_step_runs SET status='completed',completed_at=?2,output_json=?3 WHERE id=?1 AND "
                 "worker_run_id=?4",
                 step_run_id, now, output_json, run_id);
}

Result<std::int64_t> skip_queued_step_run(store::Database& connection, std::string_view step_run_id,
                                          std::int64_t now, std::string_view output_json) {
    return write(connection,
                 "UPDATE worker_step_runs SET status='skipped',completed_at=?2,output_json=?3 WHERE id=?1 AND "
                 "status='queued'",
                 step_run_id, now, output_json);
}

Result<std::int64_t> requeue_running_step_run(store::Database& connection, std::string_view step_run_id,
                                              std::string_view message) {
    return write(connection, "UPDATE worker_step_runs SET status='queued',error_message=?2 WHERE id=?1 AND status='running'",
                 step_run_id, message);
}

Result<std::int64_t> requeue_running_step_attempt(store::Database& connection, std::string_view step_run_id,
                                                  std::int64_t attempt_count, std::string_view message) {
    return write(connection,
                 "UPDATE worker_step_runs SET status='queued',error_message=?3 WHERE id=?1 AND status='running' AND "
                 "attempt_count=?2",
                 step_run_id, attempt_count, message);
}

Result<std::int64_t> reopen_completed_step_run(store::Database& connection, std::string_view step_run_id,
                                               std::string_view run_id) {
    return write(connection,
                 "UPDATE worker_step_runs SET status='queued',output_json=NULL,started_at=0,completed_at=NULL "
                 "WHERE id=?1 AND worker_run_id=?2 AND status='completed'",
                 step_run_id, run_id);
}

}  // namespace tovik::run_records
