/*
 * Inserts marketing runs and their step runs, and later completes or re-times them, one statement
 * per function on the caller's connection. The inserts for review, assembly and scheduling check
 * for an existing row in the same statement, and the completions select by the status they
 * replace, so a repeated call changes nothing more. The fixed steps take positions 5 to 8: review,
 * campaign image, post assembly, scheduling.
 */
#include "run_records/marketing_run_writes.h"

#include "run_records/owner_statement.h"
#include "store/carriers/run_carriers.h"

namespace tovik::run_records {

using detail::write;

// The run starts out 'running', with ?3 serving as start, assignment and creation time alike. The
// workflow_execution_id is what lets reconcile_marketing_step_runs find the run's steps later. The
// carrier is looked up while the arguments are built, so if that fails the function returns its
// error and no row is inserted.
Result<std::int64_t> insert_marketing_run(store::Database& connection, const NewMarketingRun& run) {
    return write(
        connection,
        "INSERT INTO worker_runs(id,worker_id,status,started_at,assignment_at,created_at,trigger_type,execution_mode,"
        "scheduled_for,plan_version_id,requested_execution_location,resolved_execution_location,execution_host_type,"
        "execution_target_validation_json,capability_resolution_json,connection_resolution_json,workflow_execution_id,"
        "campaign_occurrence_id,campaign_assignment_id,campaign_input_json,campaign_preserved_next_run_at,carrier_id) "
        "VALUES(?1,?2,'running',?3,?3,?3,?4,?5,?6,?7,'local_supported','local_supported','desktop_app',?8,?9,?10,?11,"
        "?12,?13,?14,?15,?16)",
        run.run_id, run.worker_id, run.started_at, run.trigger_type, run.execution_mode, run.scheduled_for,
        run.plan_version_id, run.target_validation_json, run.capability_resolution_json, run.connection_resolution_json,
        run.workflow_execution_id, run.campaign_occurrence_id, run.campaign_assignment_id, run.campaign_input_json,
        run.campaign_preserved_next_run_at, TRY(store::this_process_carrier(connection)));
}

// Status and both times come from the caller as given, so a step can be inserted already
// completed. The approval columns are not named and take the table's defaults.
Result<std::int64_t> insert_marketing_step_run(store::Database& connection, const NewMarketingStepRun& step) {
    return write(connection,
                 "INSERT INTO worker_step_runs(id,worker_run_id,worker_step_id,position,status,started_at,"
                 "completed_at,plan_step_id,step_type_snapshot,label_snapshot,config_json_snapshot,"
                 "contract_json_snapshot,output_json) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13)",
                 step.step_run_id, step.run_id, step.worker_step_id, step.position, step.status, step.started_at,
                 step.completed_at, step.plan_step_id, step.step_type, step.label, step.config_json, step.contract_json,
                 step.output_json);
}

// A started_at of 0 marks a step that has not begun; both completions of a queued campaign image
// test for that value. A change to it here must be made there too.
Result<std::int64_t> insert_campaign_image_step_run(store::Database& connection, std::string_view step_run_id,
                                                    std::string_view run_id, std::string_view label,
                                                    std::string_view config_json,
                                                    std::optional<std::string_view> contract_json) {
    return write(connection,
                 "INSERT INTO worker_step_runs(id,worker_run_id,worker_step_id,position,status,started_at,"
                 "plan_step_id,step_type_snapshot,label_snapshot,config_json_snapshot,contract_json_snapshot) "
                 "VALUES(?1,?2,'marketing:campaign_image',6,'queued',0,'campaign-image','campaign_image',?3,?4,"
                 "?5)",
                 step_run_id, run_id, label, config_json, contract_json);
}

// Sets the start only when it is still 0: with now=500, a step at 0 becomes 500 to 500, while one
// started at 300 becomes 300 to 500. Steps no longer queued are not touched, so a second call
// finds none and keeps the first output.
Result<std::int64_t> complete_queued_campaign_image(store::Database& connection, std::string_view run_id,
                                                    std::int64_t now, std::string_view output_json) {
    return write(connection,
                 "UPDATE worker_step_runs SET status='completed',started_at=CASE WHEN started_at=0 THEN ?2 ELSE "
                 "started_at END,completed_at=?2,error_message=NULL,output_json=?3 WHERE worker_run_id=?1 AND "
                 "step_type_snapshot='campaign_image' AND status='queued'",
                 run_id, now, output_json);
}

// Differs from complete_queued_campaign_image in keeping a completed_at that is already there:
// with at=500, a step holding 300 and 400 keeps both. The output is ?2 and the time ?3 here, the
// reverse of that statement, so the two texts cannot be swapped without reordering the arguments.
Result<std::int64_t> complete_queued_campaign_image_keeping_end(store::Database& connection, std::string_view run_id,
                                                                std::string_view output_json, std::int64_t at) {
    return write(connection,
                 "UPDATE worker_step_runs SET status='completed', "
                 "started_at=CASE WHEN started_at=0 THEN ?3 ELSE started_at END, "
                 "completed_at=COALESCE(completed_at, ?3), error_message=NULL, output_json=?2 "
                 "WHERE worker_run_id=?1 AND step_type_snapshot='campaign_image' AND status='queued'",
                 run_id, output_json, at);
}

// Picks step runs by the exact text of their error, whatever their step type, so `error` must
// match the stored message character for character. Steps that failed for another reason stay
// failed. Since the error is cleared, a repeat matches nothing.
Result<std::int64_t> complete_step_runs_failed_with(store::Database& connection, std::string_view run_id,
                                                    std::string_view error, std::string_view output_json,
                                                    std::int64_t at) {
    return write(connection,
                 "UPDATE worker_step_runs SET status='completed', error_message=NULL, output_json=?3, "
                 "completed_at=COALESCE(completed_at, ?4) WHERE worker_run_id=?1 AND status='failed' AND error_message=?2",
                 run_id, error, output_json, at);
}

// The SELECT has no FROM, so it yields one row, or none when the run already has a
// 'marketing-review' step, whatever that step's status. An existing row keeps its times and
// output; stamp_campaign_review_step_run is the way to move its times.
Result<std::int64_t> record_campaign_review_step_run(store::Database& connection, std::string_view step_run_id,
                                                     std::string_view run_id, std::int64_t decided_at,
                                                     std::string_view output_json) {
    return write(
        connection,
        "INSERT INTO worker_step_runs(id,worker_run_id,worker_step_id,position,status,started_at,completed_at,"
        "output_json,plan_step_id,step_type_snapshot,label_snapshot,config_json_snapshot,approval_state,"
        "approval_decided_at,approval_authorization) SELECT ?1,?2,'marketing:review',5,'completed',?3,?3,?4,"
        "'marketing-review','marketing_review','Review before handoff','{}','approved',?3,'explicit_draft_review' "
        "WHERE NOT EXISTS(SELECT 1 FROM worker_step_runs WHERE worker_run_id=?2 AND plan_step_id='marketing-review')",
        step_run_id, run_id, decided_at, output_json);
}

// Limited to the authorization that record_campaign_review_step_run writes, so a review step
// authorized in another way keeps its own times. Start, end and decision all become `decided_at`.
Result<std::int64_t> stamp_campaign_review_step_run(store::Database& connection, std::string_view run_id,
                                                    std::int64_t decided_at) {
    return write(connection,
                 "UPDATE worker_step_runs SET started_at=?2,completed_at=?2,approval_decided_at=?2 "
                 "WHERE worker_run_id=?1 AND plan_step_id='marketing-review' "
                 "AND approval_authorization='explicit_draft_review'",
                 run_id, decided_at);
}

// Inserts at most one assembly step per run, on the same pattern as the review step. Its
// approval_state is 'not_required', so no decision time or authorization is written.
Result<std::int64_t> record_post_assembly_step_run(store::Database& connection, std::string_view step_run_id,
                                                   std::string_view run_id, std::int64_t decided_at,
                                                   std::string_view output_json) {
    return write(connection,
                 "INSERT INTO worker_step_runs(id,worker_run_id,worker_step_id,position,status,started_at,completed_at,"
                 "output_json,plan_step_id,step_type_snapshot,label_snapshot,config_json_snapshot,approval_state) "
                 "SELECT ?1,?2,'marketing:assemble_social_post',7,'completed',?3,?3,?4,'assemble-social-post',"
                 "'assemble_social_post','Assemble the social post','{}','not_required' "
                 "WHERE NOT EXISTS(SELECT 1 FROM worker_step_runs WHERE worker_run_id=?2 "
                 "AND plan_step_id='assemble-social-post')",
                 step_run_id, run_id, decided_at, output_json);
}

// Sets only start and end, as this step carries no decision. It matches by plan_step_id alone, so
// it changes no row until the step has been recorded.
Result<std::int64_t> stamp_post_assembly_step_run(store::Database& connection, std::string_view run_id,
                                                  std::int64_t decided_at) {
    return write(connection,
                 "UPDATE worker_step_runs SET started_at=?2,completed_at=?2 "
                 "WHERE worker_run_id=?1 AND plan_step_id='assemble-social-post'",
                 run_id, decided_at);
}

// Unique per publication job, not per run: with a row for job A, another call for A inserts
// nothing, while one for job B adds a second row, also at position 8. The check reads the stored
// output, so `output_json` must hold `job_id` as a string under publicationJobId, or a repeat
// would not be recognised. json_extract raises an error on text that is not JSON, which would fail
// the whole insert.
Result<std::int64_t> record_post_schedule_step_run(store::Database& connection, std::string_view step_run_id,
                                                   std::string_view run_id, std::int64_t now,
                                                   std::string_view output_json, std::string_view job_id) {
    return write(
        connection,
        "INSERT INTO worker_step_runs(id,worker_run_id,worker_step_id,position,status,started_at,completed_at,"
        "output_json,plan_step_id,step_type_snapshot,label_snapshot,config_json_snapshot,approval_state,"
        "approval_decided_at,approval_authorization) SELECT ?1,?2,'marketing:schedule_social_post',8,'completed',?3,"
        "?3,?4,'schedule-social-post','schedule_social_post','Schedule approved posts','{}','approved',?3,"
        "'explicit_schedule' WHERE NOT EXISTS(SELECT 1 FROM worker_step_runs WHERE worker_run_id=?2 AND "
        "plan_step_id='schedule-social-post' AND json_extract(output_json,'$.publicationJobId')=?5)",
        step_run_id, run_id, now, output_json, job_id);
}

}  // namespace tovik::run_records
