/*
 * Checks a marketing artifact's input, stores it as a new numbered version and returns the
 * artifact to review. The saving entry point opens a connection, runs the add step in one
 * immediate transaction, commits, and then builds the worker's workspace from the same connection.
 * The add step begins no transaction and commits nothing, so its caller decides when its writes
 * take effect together.
 */
#include "marketing/artifacts/artifact_save.h"

#include <nlohmann/json.hpp>

#include "json/writer.h"
#include "marketing/drafts/draft_save.h"
#include "marketing/workspace/workspace.h"
#include "records/marketing/marketing_content_inputs.h"
#include "marketing/tables/marketing_store.h"
#include "store/sqlite/query.h"
#include "store/sqlite/transaction.h"
#include "store/time_and_ids/clock.h"
#include "store/time_and_ids/ids.h"

namespace tovik::marketing {

Result<std::int64_t> next_marketing_artifact_version_number(store::Database& connection,
                                                            std::string_view artifact_id) {
    // With no versions yet MAX is NULL, so COALESCE gives 0 and the answer is 1; with versions 1,
    // 2 and 5 it is 6, so gaps are not filled.
    return store::query_integer(
        connection, "SELECT COALESCE(MAX(version_number),0)+1 FROM marketing_artifact_versions WHERE artifact_id=?1",
        artifact_id);
}

Result<> add_marketing_artifact_version(store::Database& connection, const records::MarketingArtifactInput& input) {
    if (input.artifact_type != "content_plan" && input.artifact_type != "brand_brief")
        return fail("Unsupported marketing artifact type");
    if (input.source_refs.empty())
        return fail("A grounded marketing artifact needs at least one source reference");
    // The request check comes before the first write, so a repeat ends as a success with no second
    // version; the saving caller still answers the workspace.
    if (TRY(drafts::marketing_origin_request_exists(connection, "marketing_artifact_versions", input.origin_request_id)))
        return {};

    std::string artifact_id = input.artifact_id.value_or(store::new_id("marketing-artifact"));
    std::int64_t now = store::now_ms();
    // An artifact that is already there keeps its row, including its creation time; the insert
    // matters on the first version.
    TRY(store::execute(connection,
                       "INSERT OR IGNORE INTO marketing_artifacts(id,worker_id,artifact_type,status,created_at,updated_at) "
                       "VALUES(?1,?2,?3,'review_required',?4,?4)",
                       artifact_id, input.worker_id, input.artifact_type, now));
    std::int64_t number = TRY(next_marketing_artifact_version_number(connection, artifact_id));
    std::string version_id = store::new_id("marketing-artifact-version");
    nlohmann::json source_refs = input.source_refs;
    // Absent and JSON null validation both become {"reviewRequired":true}, while an empty object
    // is kept as given.
    nlohmann::json validation = input.validation && !input.validation->is_null()
                                    ? *input.validation
                                    : nlohmann::json{{"reviewRequired", true}};
    TRY(store::execute(connection,
                       "INSERT INTO marketing_artifact_versions(id,artifact_id,version_number,origin,content_json,"
                       "source_refs_json,validation_json,created_at,origin_request_id) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9)",
                       version_id, artifact_id, number, input.origin.value_or("ai_generated"),
                       json::to_text(input.content), json::to_text(source_refs), json::to_text(validation), now,
                       input.origin_request_id));
    // Approval belongs to the earlier version, so it is cleared as the new version becomes
    // current.
    return store::execute(connection,
                          "UPDATE marketing_artifacts SET current_version_id=?2,status='review_required',"
                          "approved_version_id=NULL,approval_validation_json=NULL,updated_at=?3 WHERE id=?1",
                          artifact_id, version_id, now);
}

Result<nlohmann::json> save_marketing_artifact(const records::MarketingArtifactInput& input) {
    store::Database connection = TRY(tables::open_database_with_foreign_keys());
    {
        // The write lock is taken before the version number is read, so two savers cannot both
        // read 3 as the highest and both add version 4.
        auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
        TRY(add_marketing_artifact_version(connection, input));
        TRY(transaction.commit());
    }
    return build_marketing_workspace(connection, input.worker_id);
}

}  // namespace tovik::marketing
