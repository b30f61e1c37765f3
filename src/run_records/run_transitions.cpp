#include "run_records/run_transitions.h"

#include <optional>
#include <string>

#include "run_records/owner_statement.h"
#include "store/carriers/run_carriers.h"

namespace tovik::run_records {

using detail::write;

namespace {

// A run that becomes 'running' is carried by the process writing it, which the statement
// records in the same row (store/carriers/run_carriers.h); any other status keeps the record.
Result<std::optional<std::string>> carrier_when_running(store::Database& connection, std::string_view status) {
    if (status != "running")
        return std::nullopt;
    return TRY(store::this_process_carrier(connection));
}

}  // namespace

Result<std::int64_t> pause_run_with_summary(store::Database& connection, std::string_view run_id,
                                            std::string_view summary) {
    return write(connection,
                 "UPDATE worker_runs SET status=CASE WHEN status='running' THEN 'paused' ELSE status END,"
                 "error_summary=?2 WHERE id=?1",
                 run_id, summary);
}

Result<std::int64_t> pause_run_for_question(store::Database& connection, std::string_view run_id,
                                            std::string_view worker_id) {
    return write(connection, "UPDATE worker_runs SET status='paused',error_summary=NULL WHERE id=?1 AND worker_id=?2",
                 run_id, worker_id);
}

Result<std::int64_t> pause_running_run_for_question(store::Database& connection, std::string_view run_id,
                                                    std::string_view worker_id) {
    return write(connection,
                 "UPDATE worker_runs SET status='paused',completed_at=NULL,error_summary=NULL WHERE "
                 "id=?1 AND worker_id=?2 AND status='running'",
                 run_id, worker_id);
}

Result<std::int64_t> cancel_run_waiting_for_information(store::Database& connection, std::string_view run_id,
                                                        std::string_view worker_id, std::int64_t now) {
    return write(connection,
                 "UPDATE worker_runs SET status='cancelled',completed_at=?2,error_summary='Cancelled while waiting for "
                 "information' WHERE id=?1 AND worker_id=?3 AND status='paused'",
                 run_id, now, worker_id);
}

Result<std::int64_t> complete_run_after_questions(store::Database& connection, std::string_view run_id,
                                                  std::string_view worker_id, std::int64_t now) {
    return write(
        connection,
        "UPDATE worker_runs SET status='completed',completed_at=COALESCE(completed_at,?2),error_summary=NULL WHERE "
        "id=?1 AND worker_id=?3 AND status='paused' AND NOT EXISTS(SELECT 1 FROM worker_information_requests "
        "WHERE worker_run_id=?1 AND blocks_worker=1 AND dismissed=0 AND status IN ('open','answered'))",
        run_id, now, worker_id);
}

Result<std::int64_t> fail_run_at_step(store::Database& connection, std::string_view run_id, std::int64_t now,
                                      std::string_view summary, std::string_view step_run_id) {
    return write(connection,
                 "UPDATE worker_runs SET status='failed',completed_at=?2,error_summary=?3,failed_step_label=(SELECT "
                 "label_snapshot FROM worker_step_runs WHERE id=?4) WHERE id=?1",
                 run_id, now, summary, step_run_id);
}

Result<std::int64_t> set_run_status(store::Database& connection, std::string_view run_id, std::string_view status,
                                    std::optional<std::int64_t> completed_at) {
    return write(connection,
                 "UPDATE worker_runs SET status=?2,completed_at=?3,carrier_id=CASE WHEN status='running' THEN "
                 "carrier_id ELSE COALESCE(?4,carrier_id) END WHERE id=?1",
                 run_id, status, completed_at, TRY(carrier_when_running(connection, status)));
}

Result<std::int64_t> fail_run_clearing_wait(store::Database& connection, std::string_view run_id, std::int64_t now,
                                            std::string_view summary,
                                            std::optional<std::string_view> failed_step_label) {
    return write(connection,
                 "UPDATE worker_runs SET status='failed',completed_at=?2,resume_at=NULL,error_summary=?3,"
                 "failed_step_label=?4 WHERE id=?1",
                 run_id, now, summary, failed_step_label);
}

Result<std::int64_t> fail_run(store::Database& connection, std::string_view run_id, std::int64_t now,
                              std::string_view summary, std::optional<std::string_view> failed_step_label) {
    return write(connection,
                 "UPDATE worker_runs SET status='failed',completed_at=?2,error_summary=?3,failed_step_label=?4 "
                 "WHERE id=?1",
                 run_id, now, summary, failed_step_label);
}

Result<std::int64_t> mark_run_failed_without_end(store::Database& connection, std::string_view run_id,
                                                 std::string_view summary,
                                                 std::optional<std::string_view> failed_step_label) {
    return write(connection, "UPDATE worker_runs SET status='failed',error_summary=?2,failed_step_label=?3 WHERE id=?1",
                 run_id, summary, failed_step_label);
}

Result<std::int64_t> await_run_approval(store::Database& connection, std::string_view run_id) {
    return write(connection, "UPDATE worker_runs SET status='approval_required',completed_at=NULL WHERE id=?1", run_id);
}

Result<std::int64_t> complete_run(store::Database& connection, std::string_view run_id, std::int64_t now) {
    return write(connection,
                 "UPDATE worker_runs SET status='completed',completed_at=?2,error_summary=NULL,"
                 "failed_step_label=NULL WHERE id=?1",
                 run_id, now);
}

Result<std::int64_t> complete_run_keeping_end(store::Database& connection, std::string_view run_id, std::int64_t at) {
    return write(connection,
                 "UPDATE worker_runs SET status='completed', error_summary=NULL, failed_step_label=NULL, "
                 "completed_at=COALESCE(completed_at, ?2) WHERE id=?1",
                 run_id, at);
}

Result<std::int64_t> fail_run_at_named_step(store::Database& connection, std::string_view run_id, std::int64_t now,
                                            std::string_view summary, std::string_view step_run_id) {
    return write(connection,
                 "UPDATE worker_runs SET status='failed',completed_at=?2,error_summary=?3,failed_step_label=("
                 "SELECT COALESCE(sr.label_snapshot,s.label) FROM worker_step_runs sr LEFT JOIN worker_steps s "
                 "ON s.id=sr.worker_step_id WHERE sr.id=?4) WHERE id=?1",
                 run_id, now, summary, step_run_id);
}

Result<std::int64_t> pause_run_clearing_summary(store::Database& connection, std::string_view run_id) {
    return write(connection, "UPDATE worker_runs SET status='paused',error_summary=NULL WHERE id=?1", run_id);
}

Result<std::int64_t> complete_settled_run(store::Database& connection, std::string_view run_id, std::int64_t now) {
    return write(connection, "UPDATE worker_runs SET status='completed',completed_at=?2 WHERE id=?1", run_id, now);
}

Result<std::int64_t> resume_run(store::Database& connection, std::string_view run_id) {
    return write(connection,
                 "UPDATE worker_runs SET status='running',error_summary=NULL,completed_at=NULL,carrier_id=?2 "
                 "WHERE id=?1",
                 run_id, TRY(store::this_process_carrier(connection)));
}

Result<std::int64_t> cancel_run(store::Database& connection, std::string_view run_id, std::int64_t now) {
    return write(connection, "UPDATE worker_runs SET status='cancelled',completed_at=?2,resume_at=NULL WHERE id=?1",
                 run_id, now);
}

Result<std::int64_t> pause_run(store::Database& connection, std::string_view run_id) {
    return write(connection, "UPDATE worker_runs SET status='paused' WHERE id=?1", run_id);
}

Result<std::int64_t> wait_run_again(store::Database& connection, std::string_view run_id) {
    return write(connection, "UPDATE worker_runs SET status='waiting',error_summary=NULL,completed_at=NULL WHERE id=?1",
                 run_id);
}

Result<std::int64_t> resume_run_clearing_failure(store::Database& connection, std::string_view run_id) {
    return write(connection,
                 "UPDATE worker_runs SET status='running',completed_at=NULL,error_summary=NULL,"
                 "failed_step_label=NULL,carrier_id=?2 WHERE id=?1",
                 run_id, TRY(store::this_process_carrier(connection)));
}

Result<std::int64_t> resume_run_keeping_end(store::Database& connection, std::string_view run_id) {
    return write(connection, "UPDATE worker_runs SET status='running',error_summary=NULL,carrier_id=?2 WHERE id=?1",
                 run_id, TRY(store::this_process_carrier(connection)));
}

Result<std::int64_t> fail_run_with_summary(store::Database& connection, std::string_view run_id, std::int64_t now,
                                           std::string_view summary) {
    return write(connection, "UPDATE worker_runs SET status='failed',completed_at=?2,error_summary=?3 WHERE id=?1",
                 run_id, now, summary);
}

Result<std::int64_t> cancel_unfinished_run(store::Database& connection, std::string_view run_id, std::int64_t now,
                                           std::string_view summary) {
    return write(connection,
                 "UPDATE worker_runs SET status='cancelled',completed_at=?2,resume_at=NULL,error_summary=?3 "
                 "WHERE id=?1 AND status NOT IN ('completed','cancelled','failed')",
                 run_id, now, summary);
}

Result<std::int64_t> fail_run_clearing_wait_with_summary(store::Database& connection, std::string_view run_id,
                                                         std::int64_t now, std::string_view summary) {
    return write(connection,
                 "UPDATE worker_runs SET status='failed',completed_at=?2,resume_at=NULL,error_summary=?3 "
                 "WHERE id=?1",
                 run_id, now, summary);
}

Result<std::int64_t> pause_run_with_summary_and_no_end(store::Database& connection, std::string_view run_id,
                                                       std::string_view summary) {
    return write(connection, "UPDATE worker_runs SET status='paused',error_summary=?2,completed_at=NULL WHERE id=?1",
                 run_id, summary);
}

Result<std::int64_t> restore_paused_run_status(store::Database& connection, std::string_view run_id,
                                               std::string_view status) {
    return write(connection,
                 "UPDATE worker_runs SET status=?2,carrier_id=COALESCE(?3,carrier_id) WHERE id=?1 AND status='paused'",
                 run_id, status, TRY(carrier_when_running(connection, status)));
}

Result<std::int64_t> mark_run_running(store::Database& connection, std::string_view run_id) {
    return write(connection, "UPDATE worker_runs SET status='running',carrier_id=?2 WHERE id=?1", run_id,
                 TRY(store::this_process_carrier(connection)));
}

Result<std::int64_t> start_run_wait(store::Database& connection, std::string_view run_id, std::int64_t resume_at) {
    return write(connection,
                 "UPDATE worker_runs SET status='waiting',resume_at=?2,error_summary=NULL WHERE id=?1 AND "
                 "status='running'",
                 run_id, resume_at);
}

Result<std::int64_t> set_run_waiting_until(store::Database& connection, std::string_view run_id,
                                           std::int64_t resume_at) {
    return write(connection, "UPDATE worker_runs SET status='waiting',resume_at=?2 WHERE id=?1", run_id, resume_at);
}

Result<std::int64_t> pause_run_for_answer(store::Database& connection, std::string_view run_id) {
    return write(connection, "UPDATE worker_runs SET status='paused',resume_at=NULL WHERE id=?1", run_id);
}

Result<std::int64_t> fail_run_at_wait(store::Database& connection, std::string_view run_id, std::int64_t now,
                                      std::string_view summary) {
    return write(connection,
                 "UPDATE worker_runs SET status='failed',resume_at=NULL,completed_at=?2,error_summary=?3,"
                 "failed_step_label='Wait until later' WHERE id=?1",
                 run_id, now, summary);
}

Result<std::int64_t> fail_interrupted_run(store::Database& connection, std::string_view run_id, std::int64_t now,
                                          std::string_view summary, std::optional<std::string_view> failed_step_label) {
    return write(connection,
                 "UPDATE worker_runs SET status='failed',completed_at=?2,resume_at=NULL,error_summary=?3,"
                 "failed_step_label=?4 WHERE id=?1 AND status IN ('running','paused')",
                 run_id, now, summary, failed_step_label);
}

Result<std::int64_t> fail_run_at_step_clearing_wait(store::Database& connection, std::string_view run_id,
                                                    std::int64_t now, std::string_view summary,
                                                    std::optional<std::string_view> step_run_id) {
    return write(connection,
                 "UPDATE worker_runs SET status='failed',completed_at=?2,resume_at=NULL,error_summary=?3,"
                 "failed_step_label=(SELECT label_snapshot FROM worker_step_runs WHERE id=?4) WHERE id=?1",
                 run_id, now, summary, step_run_id);
}

Result<std::int64_t> resume_waited_run(store::Database& connection, std::string_view run_id, std::int64_t now) {
    return write(connection,
                 "UPDATE worker_runs SET "
                 "status='running',resume_at=NULL,error_summary=NULL,carrier_id=?3 WHERE id=?1 AND "
                 "status='waiting' AND resume_at<=?2",
                 run_id, now, TRY(store::this_process_carrier(connection)));
}

Result<std::int64_t> fail_running_run(store::Database& connection, std::string_view run_id, std::int64_t now,
                                      std::string_view summary, std::optional<std::string_view> failed_step_label) {
    return write(connection,
                 "UPDATE worker_runs SET status='failed', completed_at=?2, error_summary=?3, failed_step_label=?4 "
                 "WHERE id=?1 AND status='running'",
                 run_id, now, summary, failed_step_label);
}

Result<std::int64_t> complete_running_run(store::Database& connection, std::string_view run_id, std::int64_t now) {
    return write(connection,
                 "UPDATE worker_runs SET status='completed', completed_at=?2 WHERE id=?1 AND status='running'", run_id,
                 now);
}

}  // namespace tovik::run_records
