#include "run_records/step_run_transitions.h"

#include "run_records/owner_statement.h"

namespace tovik::run_records {

using detail::write;

Result<std::int64_t> complete_step_run(store::Database& connection, std::string_view step_run_id, std::int64_t now,
                                       std::optional<std::string_view> output_json) {
    return write(connection,
                 "UPDATE worker_step_runs SET status='completed',completed_at=?2,output_json=?3 WHERE id=?1",
                 step_run_id, now, output_json);
}

Result<std::int64_t> complete_step_run_of_run(store::Database& connection, std::string_view step_run_id,
                                              std::string_view run_id, std::int64_t now, std::string_view output_json) {
    return write(connection,
                 "UPDATE worker_step_runs SET status='completed',completed_at=?2,output_json=?3 WHERE id=?1 AND "
                 "worker_run_id=?4",
                 step_run_id, now, output_json, run_id);
}

Result<std::int64_t> skip_queued_step_run(store::Database& connection, std::string_view step_run_id, std::int64_t now,
                                          std::string_view output_json) {
    return write(connection,
                 "UPDATE worker_step_runs SET status='skipped',completed_at=?2,output_json=?3 WHERE id=?1 AND "
                 "status='queued'",
                 step_run_id, now, output_json);
}

Result<std::int64_t> requeue_running_step_run(store::Database& connection, std::string_view step_run_id,
                                              std::string_view message) {
    return write(connection,
                 "UPDATE worker_step_runs SET status='queued',error_message=?2 WHERE id=?1 AND status='running'",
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

Result<std::int64_t> requeue_step_run(store::Database& connection, std::string_view step_run_id,
                                      std::string_view message) {
    return write(connection, "UPDATE worker_step_runs SET status='queued',error_message=?2 WHERE id=?1", step_run_id,
                 message);
}

Result<std::int64_t> start_iterating_step_run(store::Database& connection, std::string_view step_run_id,
                                              std::string_view output_json) {
    return write(connection, "UPDATE worker_step_runs SET status='iterating',output_json=?2 WHERE id=?1", step_run_id,
                 output_json);
}

Result<std::int64_t> set_step_run_output(store::Database& connection, std::string_view step_run_id,
                                         std::string_view output_json) {
    return write(connection, "UPDATE worker_step_runs SET output_json=?2 WHERE id=?1", step_run_id, output_json);
}

Result<std::int64_t> complete_iterating_step_run(store::Database& connection, std::string_view step_run_id,
                                                 std::int64_t now, std::string_view output_json) {
    return write(connection,
                 "UPDATE worker_step_runs SET status='completed',completed_at=?2,output_json=?3 WHERE id=?1 AND "
                 "status='iterating'",
                 step_run_id, now, output_json);
}

Result<std::int64_t> fail_iterating_step_run(store::Database& connection, std::string_view step_run_id,
                                             std::int64_t now, std::string_view error) {
    return write(connection,
                 "UPDATE worker_step_runs SET status='failed',completed_at=?2,error_message=?3 WHERE id=?1 AND "
                 "status='iterating'",
                 step_run_id, now, error);
}

Result<std::int64_t> request_step_approval(store::Database& connection, std::string_view step_run_id, std::int64_t now,
                                           std::string_view output_json) {
    return write(connection,
                 "UPDATE worker_step_runs SET status='approval_required',approval_state='pending',"
                 "approval_requested_at=?2,completed_at=?2,output_json=?3 WHERE id=?1",
                 step_run_id, now, output_json);
}

Result<std::int64_t> fail_step_run(store::Database& connection, std::string_view step_run_id, std::int64_t now,
                                   std::string_view error) {
    return write(connection, "UPDATE worker_step_runs SET status='failed',completed_at=?2,error_message=?3 WHERE id=?1",
                 step_run_id, now, error);
}

Result<std::int64_t> start_step_run(store::Database& connection, std::string_view step_run_id, std::int64_t now) {
    return write(connection, "UPDATE worker_step_runs SET status='running',started_at=?2 WHERE id=?1", step_run_id,
                 now);
}

Result<std::int64_t> complete_step_run_clearing_error(store::Database& connection, std::string_view step_run_id,
                                                      std::int64_t now, std::string_view output_json) {
    return write(connection,
                 "UPDATE worker_step_runs SET status='completed',completed_at=?2,error_message=NULL,output_json=?3 "
                 "WHERE id=?1",
                 step_run_id, now, output_json);
}

Result<std::int64_t> retry_running_step_run(store::Database& connection, std::string_view step_run_id,
                                            std::string_view failure) {
    return write(connection,
                 "UPDATE worker_step_runs SET status='queued',completed_at=NULL,error_message=?2 WHERE id=?1 "
                 "AND status='running'",
                 step_run_id, failure);
}

Result<std::int64_t> skip_running_step_run(store::Database& connection, std::string_view step_run_id, std::int64_t now,
                                           std::string_view failure) {
    return write(connection,
                 "UPDATE worker_step_runs SET status='skipped',completed_at=?2,error_message=?3 WHERE id=?1 "
                 "AND status='running'",
                 step_run_id, now, failure);
}

Result<std::int64_t> start_queued_step_attempt(store::Database& connection, std::string_view step_run_id,
                                               std::int64_t now) {
    return write(connection,
                 "UPDATE worker_step_runs SET status='running',started_at=?2,completed_at=NULL,"
                 "error_message=NULL,attempt_count=COALESCE(attempt_count,0)+1 WHERE id=?1 AND status='queued'",
                 step_run_id, now);
}

Result<std::int64_t> hold_step_run_for_approval(store::Database& connection, std::string_view step_run_id,
                                                std::int64_t now) {
    return write(connection,
                 "UPDATE worker_step_runs SET status='approval_required',approval_state='pending',"
                 "approval_requested_at=COALESCE(approval_requested_at,?2) WHERE id=?1",
                 step_run_id, now);
}

Result<std::int64_t> fail_step_run_clearing_wait(store::Database& connection, std::string_view step_run_id,
                                                 std::int64_t now, std::string_view error) {
    return write(connection,
                 "UPDATE worker_step_runs SET status='failed',completed_at=?2,resume_at=NULL,error_message=?3 "
                 "WHERE id=?1",
                 step_run_id, now, error);
}

Result<std::int64_t> complete_screenshot_step_run(store::Database& connection, std::string_view step_run_id,
                                                  std::int64_t now, std::string_view metadata_json,
                                                  std::string_view path) {
    return write(connection,
                 "UPDATE worker_step_runs SET status='completed',completed_at=?2,output_json=?3,"
                 "screenshot_path=?4,screenshot_metadata_json=?3 WHERE id=?1",
                 step_run_id, now, metadata_json, path);
}

Result<std::int64_t> approve_step_run_in_focused_browser(store::Database& connection, std::string_view step_run_id,
                                                         std::int64_t now) {
    return write(connection,
                 "UPDATE worker_step_runs SET status='queued',approval_state='approved',approval_decided_at=?2,"
                 "approval_authorization='explicit_focused_browser' WHERE id=?1",
                 step_run_id, now);
}

Result<std::int64_t> fail_queued_step_run(store::Database& connection, std::string_view step_run_id, std::int64_t now,
                                          std::string_view error) {
    return write(connection,
                 "UPDATE worker_step_runs SET status='failed',completed_at=?2,resume_at=NULL,error_message=?3 "
                 "WHERE id=?1 AND status='queued'",
                 step_run_id, now, error);
}

Result<std::int64_t> wait_step_run_for_child(store::Database& connection, std::string_view step_run_id) {
    return write(connection, "UPDATE worker_step_runs SET status='waiting_for_child' WHERE id=?1", step_run_id);
}

Result<std::int64_t> complete_step_run_from_child(store::Database& connection, std::string_view step_run_id,
                                                  std::int64_t now, std::string_view output_json,
                                                  std::int64_t attempt_count) {
    return write(connection,
                 "UPDATE worker_step_runs SET status='completed',completed_at=?2,output_json=?3,"
                 "error_message=NULL WHERE id=?1 AND status='waiting_for_child' AND attempt_count=?4",
                 step_run_id, now, output_json, attempt_count);
}

Result<std::int64_t> start_step_run_wait(store::Database& connection, std::string_view step_run_id,
                                         std::int64_t resume_at, std::string_view output_json) {
    return write(connection,
                 "UPDATE worker_step_runs SET status='waiting',resume_at=?2,output_json=?3 WHERE id=?1 AND "
                 "status='running'",
                 step_run_id, resume_at, output_json);
}

Result<std::int64_t> set_step_run_resume_at(store::Database& connection, std::string_view step_run_id,
                                            std::int64_t resume_at) {
    return write(connection, "UPDATE worker_step_runs SET resume_at=?2 WHERE id=?1", step_run_id, resume_at);
}

Result<std::int64_t> requeue_step_run_quietly(store::Database& connection, std::string_view step_run_id) {
    return write(connection, "UPDATE worker_step_runs SET status='queued' WHERE id=?1", step_run_id);
}

Result<std::int64_t> hold_step_run_for_answer(store::Database& connection, std::string_view step_run_id) {
    return write(connection, "UPDATE worker_step_runs SET status='waiting',resume_at=NULL WHERE id=?1", step_run_id);
}

Result<std::int64_t> set_step_run_wait_deadline(store::Database& connection, std::string_view step_run_id,
                                                std::int64_t resume_at, std::string_view output_json) {
    return write(connection, "UPDATE worker_step_runs SET resume_at=?2,output_json=?3 WHERE id=?1", step_run_id,
                 resume_at, output_json);
}

Result<std::int64_t> fail_running_or_queued_step_run(store::Database& connection, std::string_view step_run_id,
                                                     std::int64_t now, std::string_view error) {
    return write(connection,
                 "UPDATE worker_step_runs SET status='failed',completed_at=?2,resume_at=NULL,error_message=?3 "
                 "WHERE id=?1 AND status IN ('running','queued')",
                 step_run_id, now, error);
}

Result<std::int64_t> set_step_run_repair(store::Database& connection, std::string_view step_run_id,
                                         std::string_view repair_config_json) {
    return write(connection,
                 "UPDATE worker_step_runs SET repair_config_json=?2,approval_state=CASE WHEN step_type_snapshot IN "
                 "('click','enter_text') THEN 'pending' ELSE approval_state END,approval_decided_at=NULL,"
                 "approval_authorization=NULL WHERE id=?1",
                 step_run_id, repair_config_json);
}

Result<std::int64_t> reopen_step_run_wait(store::Database& connection, std::string_view step_run_id,
                                          std::int64_t resume_at) {
    return write(connection,
                 "UPDATE worker_step_runs SET status='waiting',completed_at=NULL,resume_at=?2,output_json=NULL "
                 "WHERE id=?1",
                 step_run_id, resume_at);
}

Result<std::int64_t> complete_waiting_step_run(store::Database& connection, std::string_view step_run_id,
                                               std::int64_t now, std::string_view output_json) {
    return write(connection,
                 "UPDATE worker_step_runs SET "
                 "status='completed',completed_at=?2,resume_at=NULL,output_json=?3 "
                 "WHERE id=?1 AND status='waiting'",
                 step_run_id, now, output_json);
}

Result<std::int64_t> complete_running_step_run(store::Database& connection, std::string_view step_run_id,
                                               std::int64_t now, std::string_view output_json) {
    return write(connection,
                 "UPDATE worker_step_runs SET status='completed', completed_at=?2, output_json=?3 "
                 "WHERE id=?1 AND status='running'",
                 step_run_id, now, output_json);
}

Result<std::int64_t> fail_running_step_run(store::Database& connection, std::string_view step_run_id, std::int64_t now,
                                           std::string_view error) {
    return write(connection,
                 "UPDATE worker_step_runs SET status='failed', completed_at=?2, error_message=?3 "
                 "WHERE id=?1 AND status='running'",
                 step_run_id, now, error);
}

}  // namespace tovik::run_records
