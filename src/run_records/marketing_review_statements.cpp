/*
 * Builds four UPDATE texts that share one WHERE clause and differ in the columns they set. Each is
 * put together on the first call of its function and kept in a function-local static, so the
 * string_view handed out stays valid and later calls reuse the same text.
 */
#include "run_records/marketing_review_statements.h"

#include <string>

#include "run_records/run_statuses.h"

namespace tovik::run_records {

namespace {

// `head` followed by the stage's step runs that a review decides.
std::string of_reviewed_stage_steps(std::string_view head) {
    // `head` must end right after its SET list, since the WHERE is appended to it, and must leave
    // ?1 and ?2 to the run and the step type.
    std::string statement(head);
    statement.append(" WHERE worker_run_id=?1 AND step_type_snapshot=?2 AND status IN ")
        .append(k_reviewed_step_runs.sql_list());
    return statement;
}

}  // namespace

// Output that is NULL or not JSON goes through the ELSE unchanged, so the status still moves when
// there is no message to rewrite.
std::string_view reject_marketing_stage_steps() {
    static const std::string statement = of_reviewed_stage_steps(
        "UPDATE worker_step_runs SET status='failed',approval_state='rejected',approval_decided_at=?3,"
        "error_message='Changes were requested for this version.',output_json=CASE WHEN json_valid(output_json) "
        "THEN json_set(output_json,'$.status','changes_requested','$.message','Changes requested for this marketing "
        "draft') ELSE output_json END");
    return statement;
}

// Leaves output_json alone, unlike the draft approval below.
std::string_view approve_marketing_artifact_steps() {
    static const std::string statement = of_reviewed_stage_steps(
        "UPDATE worker_step_runs SET status='completed',approval_state='approved',approval_decided_at=?3,"
        "error_message=NULL");
    return statement;
}

std::string_view approve_marketing_draft_steps() {
    static const std::string statement = of_reviewed_stage_steps(
        "UPDATE worker_step_runs SET status='completed',approval_state='approved',approval_decided_at=?3,"
        "error_message=NULL,output_json=CASE WHEN json_valid(output_json) THEN json_set(output_json,'$.status',"
        "'approved','$.message','Marketing draft approved for this run') ELSE output_json END");
    return statement;
}

// Clears the error and the decision time together, so that nothing of the earlier decision remains
// beside the pending state.
std::string_view restore_marketing_review_steps() {
    static const std::string statement = of_reviewed_stage_steps(
        "UPDATE worker_step_runs SET status='approval_required',approval_state='pending',approval_decided_at=NULL,"
        "error_message=NULL,output_json=CASE WHEN json_valid(output_json) THEN json_set(output_json,'$.status',"
        "'review_required','$.message','Marketing draft ready for review') ELSE output_json END");
    return statement;
}

}  // namespace tovik::run_records
