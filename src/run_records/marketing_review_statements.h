#pragma once
// The statements a marketing review runs on the stage step runs of the reviewed execution,
// for the review's own table of effects (?1 is the run, ?2 the stage's step type, ?3 the
// time, which the restored step runs do not take: their decision is cleared). Nothing here
// runs a statement.

#include <string_view>

namespace tovik::run_records {

inline constexpr std::string_view k_reject_marketing_stage_steps =
    "UPDATE worker_step_runs SET status='failed',approval_state='rejected',approval_decided_at=?3,"
    "error_message='Changes were requested for this version.',output_json=CASE WHEN json_valid(output_json) "
    "THEN json_set(output_json,'$.status','changes_requested','$.message','Changes requested for this marketing "
    "draft') ELSE output_json END WHERE worker_run_id=?1 AND step_type_snapshot=?2";
inline constexpr std::string_view k_approve_marketing_artifact_steps =
    "UPDATE worker_step_runs SET status='completed',approval_state='approved',approval_decided_at=?3,"
    "error_message=NULL WHERE worker_run_id=?1 AND step_type_snapshot=?2";
inline constexpr std::string_view k_approve_marketing_draft_steps =
    "UPDATE worker_step_runs SET status='completed',approval_state='approved',approval_decided_at=?3,"
    "error_message=NULL,output_json=CASE WHEN json_valid(output_json) THEN json_set(output_json,'$.status',"
    "'approved','$.message','Marketing draft approved for this run') ELSE output_json END "
    "WHERE worker_run_id=?1 AND step_type_snapshot=?2";
inline constexpr std::string_view k_restore_marketing_review_steps =
    "UPDATE worker_step_runs SET status='approval_required',approval_state='pending',approval_decided_at=NULL,"
    "error_message=NULL,output_json=CASE WHEN json_valid(output_json) THEN json_set(output_json,'$.status',"
    "'review_required','$.message','Marketing draft ready for review') ELSE output_json END "
    "WHERE worker_run_id=?1 AND step_type_snapshot=?2";

}  // namespace tovik::run_records
