/*
 * Runs four updates in a fixed order over the step runs of one worker's marketing runs, matching
 * the ids in each step's output_json against marketing_drafts and creative_artifacts. A decision
 * counts only when it concerns the very version the step's output names. The first update that
 * fails ends the function with its error, and the later ones do not run.
 */
#include "run_records/marketing_reconciliation.h"

#include <string>

#include "run_records/run_statuses.h"
#include "store/sqlite/query.h"

namespace tovik::run_records {

namespace {

// The step runs of the worker's marketing runs (runs that carry a workflow execution).
constexpr std::string_view k_marketing_step_runs =
    "worker_run_id IN (SELECT id FROM worker_runs WHERE worker_id=?1 AND workflow_execution_id IS NOT NULL)";

// json_extract fails on text that is not JSON, so every path is read only from valid output.
std::string output_path(std::string_view path) {
    // The CASE has no ELSE, so invalid or missing output gives NULL, which equals no id and leaves
    // the step run unmatched. The column carries its table name because the text is also used
    // inside subqueries over other tables, where it must mean the outer row.
    return "(CASE WHEN json_valid(worker_step_runs.output_json) THEN json_extract(worker_step_runs.output_json,'" +
           std::string(path) + "') END)";
}

}  // namespace

// The campaign-image timing statement runs before the approval it completes, so a step
// completed here gets its decision time on the next read.
Result<> reconcile_marketing_step_runs(store::Database& connection, std::string_view worker_id, std::int64_t now) {
    const std::string artifact_id = output_path("$.artifact.id");
    const std::string artifact_version = output_path("$.artifact.currentVersionId");
    const std::string filter(k_marketing_step_runs);
    const std::string reviewed = " AND status IN " + k_reviewed_step_runs.sql_list();

    // The draft's current version must be both the approved one and the one in the output: a step
    // showing v1 stays as it is once the draft has moved on to v2.
    TRY(store::execute(
        connection,
        "UPDATE worker_step_runs SET status='completed',approval_state='approved',error_message=NULL,"
        "output_json=CASE WHEN json_valid(output_json) THEN json_set(output_json,'$.status','approved',"
        "'$.message','Marketing draft approved for this run') ELSE output_json END WHERE " +
            filter + reviewed + " AND plan_step_id='marketing-drafts' AND EXISTS(SELECT 1 FROM marketing_drafts d WHERE d.id=" +
            output_path("$.artifactId") + " AND d.status='approved' AND d.current_version_id=" +
            output_path("$.versionId") + " AND d.approved_version_id=d.current_version_id)",
        worker_id));
    // Selects by approval_state, not by status, and overwrites both times with the artifact's
    // updated_at on each call, so an already completed step follows a later change of that time.
    TRY(store::execute(
        connection,
        "UPDATE worker_step_runs SET completed_at=(SELECT a.updated_at FROM creative_artifacts a WHERE a.id=" +
            artifact_id + "),approval_decided_at=(SELECT a.updated_at FROM creative_artifacts a WHERE a.id=" +
            artifact_id + ") WHERE " + filter +
            " AND plan_step_id='campaign-image' AND approval_state='approved' AND EXISTS(SELECT 1 FROM "
            "creative_artifacts a WHERE a.id=" +
            artifact_id + " AND a.status='approved' AND a.approved_version_id=" + artifact_version + ")",
        worker_id));
    // json_set needs no json_valid guard here, because the EXISTS can only hold when the ids were
    // read from valid output. COALESCE keeps a decision time or authorization that is already
    // recorded, and the new status takes the row out of this statement and the next.
    TRY(store::execute(
        connection,
        "UPDATE worker_step_runs SET status='completed',approval_state='approved',"
        "approval_decided_at=COALESCE(approval_decided_at,?2),"
        "approval_authorization=COALESCE(approval_authorization,'explicit_creative_review'),error_message=NULL,"
        "output_json=json_set(output_json,'$.artifact.status','approved','$.artifact.approvedVersionId'," +
            artifact_version + ",'$.message','Campaign creative approved for this run') WHERE " + filter +
            " AND status='approval_required' AND EXISTS(SELECT 1 FROM creative_artifacts a WHERE a.id=" + artifact_id +
            " AND a.approved_version_id=" + artifact_version + " AND a.status='approved')",
        worker_id, now));
    // Compares current_version_id, as the sent-back version is not an approved one. json('null')
    // writes a JSON null, where the bare text would be stored as the string "null".
    return store::execute(
        connection,
        "UPDATE worker_step_runs SET status='failed',approval_state='rejected',"
        "approval_decided_at=COALESCE(approval_decided_at,?2),"
        "approval_authorization=COALESCE(approval_authorization,'explicit_creative_review'),"
        "error_message='Changes were requested for this version.',"
        "output_json=json_set(output_json,'$.artifact.status','changes_requested','$.artifact.approvedVersionId',"
        "json('null'),'$.message','Changes requested for this campaign creative') WHERE " +
            filter + " AND status='approval_required' AND EXISTS(SELECT 1 FROM creative_artifacts a WHERE a.id=" +
            artifact_id + " AND a.current_version_id=" + artifact_version + " AND a.status='changes_requested')",
        worker_id, now);
}

}  // namespace tovik::run_records
