#include "run_records/step_run_reviews.h"

#include "run_records/owner_statement.h"

namespace tovik::run_records {

using detail::write;

Result<std::int64_t> approve_creative_on_step_runs(store::Database& connection, std::string_view run_id,
                                                   std::string_view artifact_id, std::string_view version_id,
                                                   std::int64_t decided_at) {
    return write(connection,
                 "UPDATE worker_step_runs SET status='completed',approval_state='approved',approval_decided_at=?4,"
                 "approval_authorization='explicit_creative_review',error_message=NULL,output_json=json_set("
                 "output_json,'$.artifact.status','approved','$.artifact.approvedVersionId',?3,'$.message',"
                 "'Campaign creative approved for this run') WHERE worker_run_id=?1 AND "
                 "json_extract(output_json,'$.artifact.id')=?2 AND "
                 "json_extract(output_json,'$.artifact.currentVersionId')=?3",
                 run_id, artifact_id, version_id, decided_at);
}

Result<std::int64_t> request_creative_changes_on_step_runs(store::Database& connection, std::string_view run_id,
                                                           std::string_view artifact_id, std::string_view version_id,
                                                           std::int64_t decided_at) {
    return write(connection,
                 "UPDATE worker_step_runs SET status='failed',approval_state='rejected',approval_decided_at=?4,"
                 "approval_authorization='explicit_creative_review',error_message='Changes were requested for this "
                 "version.',output_json=json_set(output_json,'$.artifact.status','changes_requested',"
                 "'$.artifact.approvedVersionId',json('null'),'$.message','Changes requested for this campaign "
                 "creative') WHERE worker_run_id=?1 AND json_extract(output_json,'$.artifact.id')=?2 AND "
                 "json_extract(output_json,'$.artifact.currentVersionId')=?3",
                 run_id, artifact_id, version_id, decided_at);
}

}  // namespace tovik::run_records
