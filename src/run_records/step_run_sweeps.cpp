#include "run_records/step_run_sweeps.h"

#include "run_records/owner_statement.h"

namespace tovik::run_records {

using detail::write;

Result<std::int64_t> skip_stopped_step_runs(store::Database& connection, std::string_view run_id, std::int64_t now) {
    return write(connection,
                 "UPDATE worker_step_runs SET status='skipped',completed_at=?2,resume_at=NULL,"
                 "error_message='Stopped by the user; any in-flight website action may already have occurred.' "
                 "WHERE worker_run_id=?1 AND status IN ('running','queued','waiting','approval_required',"
                 "'iterating')",
                 run_id, now);
}

Result<std::int64_t> skip_unfinished_step_runs(store::Database& connection, std::string_view run_id, std::int64_t now,
                                               std::string_view message) {
    return write(connection,
                 "UPDATE worker_step_runs SET status='skipped',completed_at=?2,resume_at=NULL,error_message=?3 "
                 "WHERE worker_run_id=?1 AND status NOT IN ('completed','skipped','failed')",
                 run_id, now, message);
}

Result<std::int64_t> fail_unfinished_step_runs(store::Database& connection, std::string_view run_id, std::int64_t now,
                                               std::string_view error) {
    return write(connection,
                 "UPDATE worker_step_runs SET status='failed', completed_at=?2, resume_at=NULL, "
                 "error_message=?3 WHERE worker_run_id=?1 AND status IN ('queued','running','paused')",
                 run_id, now, error);
}

Result<std::int64_t> fail_waiting_step_runs(store::Database& connection, std::string_view run_id, std::int64_t now,
                                            std::string_view message) {
    return write(connection,
                 "UPDATE worker_step_runs SET status='failed',completed_at=?2,resume_at=NULL,error_message=?3 "
                 "WHERE worker_run_id=?1 AND status='waiting'",
                 run_id, now, message);
}

Result<std::int64_t> fail_interrupted_child_step_runs(store::Database& connection, std::string_view run_id,
                                                      std::int64_t now, std::string_view message) {
    return write(connection,
                 "UPDATE worker_step_runs SET status='failed',completed_at=?2,resume_at=NULL,error_message=?3,"
                 "approval_state=CASE WHEN step_type_snapshot IN ('click','enter_text') THEN 'pending' ELSE "
                 "approval_state END,approval_authorization=NULL,approval_decided_at=NULL WHERE "
                 "worker_run_id=?1 AND status IN ('running','waiting')",
                 run_id, now, message);
}

Result<std::int64_t> requeue_failed_step_runs_for_review(store::Database& connection, std::string_view run_id) {
    return write(connection,
                 "UPDATE worker_step_runs SET status='queued',completed_at=NULL,error_message=NULL,"
                 "approval_state=CASE WHEN step_type_snapshot IN ('click','enter_text') THEN 'pending' ELSE "
                 "approval_state END,approval_authorization=NULL,approval_decided_at=NULL,"
                 "approval_requested_at=NULL WHERE worker_run_id=?1 AND status='failed'",
                 run_id);
}

Result<std::int64_t> requeue_failed_step_runs_for_retry(store::Database& connection, std::string_view run_id) {
#define TOVIK_NEEDS_APPROVAL                                                     \
    "COALESCE(step_type_snapshot,(SELECT s.step_type FROM worker_steps s WHERE " \
    "s.id=worker_step_runs.worker_step_id)) IN ('click','enter_text')"
    return write(connection,
                 "UPDATE worker_step_runs SET status='queued',completed_at=NULL,error_message=NULL,"
                 "approval_state=CASE WHEN " TOVIK_NEEDS_APPROVAL
                 " THEN 'pending' ELSE approval_state END,"
                 "approval_requested_at=CASE WHEN " TOVIK_NEEDS_APPROVAL
                 " THEN NULL ELSE approval_requested_at END,"
                 "approval_decided_at=CASE WHEN " TOVIK_NEEDS_APPROVAL
                 " THEN NULL ELSE approval_decided_at END,"
                 "approval_authorization=CASE WHEN " TOVIK_NEEDS_APPROVAL
                 " THEN NULL ELSE approval_authorization END "
                 "WHERE worker_run_id=?1 AND status='failed'",
                 run_id);
#undef TOVIK_NEEDS_APPROVAL
}

Result<std::int64_t> skip_stopped_repeat_groups(store::Database& connection, std::string_view run_id,
                                                std::int64_t now) {
    return write(connection,
                 "UPDATE worker_step_runs SET status='skipped',completed_at=?2,error_message='Repeated "
                 "group stopped by the user.' WHERE worker_run_id=?1 AND status='iterating'",
                 run_id, now);
}

Result<std::int64_t> fail_open_repeat_group_step_runs(store::Database& connection, std::string_view run_id,
                                                      std::int64_t now, std::string_view message) {
    return write(connection,
                 "UPDATE worker_step_runs SET status='failed',completed_at=?2,error_message=?3 WHERE "
                 "worker_run_id=?1 AND status='iterating' AND id IN "
                 "(SELECT parent_step_run_id FROM repeat_item_runs WHERE worker_run_id=?1 AND status IN "
                 "('active','aborted'))",
                 run_id, now, message);
}

Result<std::int64_t> skip_open_repeat_group_children(store::Database& connection, std::string_view run_id,
                                                     std::int64_t now, std::string_view message) {
    return write(connection,
                 "UPDATE worker_step_runs SET status='skipped',completed_at=?2,error_message=?3 WHERE "
                 "worker_run_id=?1 AND status='queued' AND id IN (SELECT step_run_id FROM "
                 "repeat_item_children WHERE parent_step_run_id IN "
                 "(SELECT parent_step_run_id FROM repeat_item_runs WHERE worker_run_id=?1 AND status IN "
                 "('active','aborted')))",
                 run_id, now, message);
}

Result<std::int64_t> skip_iteration_body_steps(store::Database& connection, std::string_view group_step_run_id,
                                               std::int64_t iteration, std::int64_t now, std::string_view error) {
    return write(connection,
                 "UPDATE worker_step_runs SET status='skipped',completed_at=?3,error_message=?4 WHERE id "
                 "IN(SELECT step_run_id FROM repeat_item_children WHERE parent_step_run_id=?1 AND "
                 "iteration_index=?2 AND kind='body') AND status NOT IN ('completed','skipped')",
                 group_step_run_id, iteration, now, error);
}

}  // namespace tovik::run_records
