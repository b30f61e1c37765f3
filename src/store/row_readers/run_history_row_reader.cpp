/*
 * Pairs the column list of the run history with the reader that takes those columns by number. A
 * listing appends its clauses to the select, runs it, and passes each row to the reader, which
 * returns a complete record or the first column error.
 */
#include "store/row_readers/run_history_row_reader.h"

namespace tovik::store {

// Column 28 is computed: json_valid is tested first because json_type raises an error on malformed
// text. An input of {"campaignId":7} gives NULL, since the value is a number and not text. The
// closing line break lets a clause be appended without a leading space.
const std::string_view k_worker_run_select = R"sql(
SELECT r.id,r.worker_id,r.status,r.started_at,r.completed_at,r.trigger_type,r.execution_mode,r.error_summary,
r.failed_step_label,r.scheduled_for,r.screenshot_path,r.screenshot_metadata_json,r.plan_version_id,
r.requested_execution_location,r.resolved_execution_location,r.execution_host_type,r.execution_host_id,
r.execution_target_validation_json,r.handoff_state,r.cancellation_state,r.capability_resolution_json,
r.connection_resolution_json,r.workflow_execution_id,r.resume_at,r.created_at,r.plan_json_snapshot,r.runtime_kind,
r.campaign_occurrence_id,
CASE WHEN json_valid(r.campaign_input_json) THEN CASE WHEN json_type(r.campaign_input_json,'$.campaignId')='text'
THEN json_extract(r.campaign_input_json,'$.campaignId') END END
FROM worker_runs r
)sql";

Result<records::WorkerRun> read_worker_run_row(const Row& row) {
    records::WorkerRun run;
    // Both halves of the campaign origin are held in locals first, because the origin is set as a
    // pair or not at all.
    std::optional<std::string> occurrence_id = TRY(row.optional_text(27));
    std::optional<std::string> campaign_id = TRY(row.optional_text(28));
    // An occurrence id with an empty campaign id leaves the run without an origin.
    if (occurrence_id && !occurrence_id->empty() && campaign_id && !campaign_id->empty())
        run.campaign_origin = records::CampaignOrigin{std::move(*campaign_id), std::move(*occurrence_id)};
    run.runtime_kind = TRY(row.text(26));
    run.id = TRY(row.text(0));
    run.worker_id = TRY(row.text(1));
    run.status = TRY(row.text(2));
    run.started_at = TRY(row.integer(3));
    run.completed_at = TRY(row.optional_integer(4));
    run.trigger_type = TRY(row.text(5));
    run.execution_mode = TRY(row.text(6));
    run.error_summary = TRY(row.optional_text(7));
    run.failed_step_label = TRY(row.optional_text(8));
    run.scheduled_for = TRY(row.optional_integer(9));
    run.screenshot_path = TRY(row.optional_text(10));
    run.screenshot_metadata_json = TRY(row.optional_text(11));
    run.plan_version_id = TRY(row.optional_text(12));
    // Column 25 is read here, between 12 and 13. Moving it changes which error is reported when
    // several columns are bad, not the record itself.
    run.plan_json_snapshot = TRY(row.optional_text(25));
    run.requested_execution_location = TRY(row.text(13));
    run.resolved_execution_location = TRY(row.text(14));
    run.execution_host_type = TRY(row.text(15));
    run.execution_host_id = TRY(row.optional_text(16));
    run.execution_target_validation_json = TRY(row.text(17));
    run.handoff_state = TRY(row.text(18));
    run.cancellation_state = TRY(row.text(19));
    run.capability_resolution_json = TRY(row.text(20));
    run.connection_resolution_json = TRY(row.text(21));
    run.workflow_execution_id = TRY(row.optional_text(22));
    run.resume_at = TRY(row.optional_integer(23));
    run.created_at = TRY(row.integer(24));
    return run;
}

}  // namespace tovik::store
