/*
 * Writes a reviewer's decision about a creative onto the step runs that show it. Both decisions
 * start from the same filtered update, which matches run, artifact and version and stamps the
 * decision, and then add their own status, approval state and output. Because the filter is
 * shared, a later decision on the same version can overturn an earlier one.
 */
#include "run_records/step_run_reviews.h"

#include <string>

#include "run_records/run_update.h"

namespace tovik::run_records {

using detail::StepRunUpdate;

namespace {

StepRunUpdate creative_decision(std::string_view run_id, std::string_view artifact_id, std::string_view version_id,
                                std::int64_t decided_at) {
    StepRunUpdate update = StepRunUpdate::of_run(run_id, k_reviewed_step_runs);
    // A step run whose output has no artifact yields NULL here, which equals nothing, so it is
    // left alone. The version test below likewise passes over a step run that has moved on to
    // another version.
    update.require("json_extract(output_json,'$.artifact.id')=" + update.text(artifact_id));
    const std::string version = update.text(version_id);
    update.require("json_extract(output_json,'$.artifact.currentVersionId')=" + version);
    update.set("approval_decided_at", update.number(decided_at));
    update.set("approval_authorization", "'explicit_creative_review'");
    return update;
}

}  // namespace

Result<std::int64_t> approve_creative_on_step_runs(store::Database& connection, std::string_view run_id,
                                                   std::string_view artifact_id, std::string_view version_id,
                                                   std::int64_t decided_at) {
    StepRunUpdate update = creative_decision(run_id, artifact_id, version_id, decided_at);
    update.set("status", "'completed'");
    update.set("approval_state", "'approved'");
    update.set("error_message", "NULL");
    // json_set edits the stored output, so its other keys survive. The version written as approved
    // is the one the filter has just matched as current.
    update.set("output_json", "json_set(output_json,'$.artifact.status','approved','$.artifact.approvedVersionId'," +
                                  update.text(version_id) + ",'$.message','Campaign creative approved for this run')");
    return update.run_counting(connection);
}

Result<std::int64_t> request_creative_changes_on_step_runs(store::Database& connection, std::string_view run_id,
                                                           std::string_view artifact_id, std::string_view version_id,
                                                           std::int64_t decided_at) {
    StepRunUpdate update = creative_decision(run_id, artifact_id, version_id, decided_at);
    update.set("status", "'failed'");
    update.set("approval_state", "'rejected'");
    update.set("error_message", "'Changes were requested for this version.'");
    // The approved version is overwritten with JSON null, so an approval given earlier to this
    // version does not linger in the output.
    update.set("output_json",
               "json_set(output_json,'$.artifact.status','changes_requested','$.artifact.approvedVersionId',"
               "json('null'),'$.message','Changes requested for this campaign creative')");
    return update.run_counting(connection);
}

}  // namespace tovik::run_records
