/*
 * Answers questions about artifacts, their versions and a step's current artifact, each with one
 * read-only query on the connection passed in. No answer is kept here, so one that decides a later
 * write holds only while the caller's transaction keeps other writers out.
 */
#include "creative/records/artifact_queries.h"

#include "store/sqlite/query.h"

namespace tovik::creative {

Result<std::int64_t> next_artifact_version_number(store::Database& connection, std::string_view artifact_id) {
    // MAX over no rows is NULL, which COALESCE turns into 0, giving 1. Versions 1 and 4 give 5:
    // gaps are not filled.
    return store::query_integer(
        connection, "SELECT COALESCE(MAX(version_number),0)+1 FROM creative_artifact_versions WHERE artifact_id=?1",
        artifact_id);
}

Result<bool> artifact_has_media_type(store::Database& connection, std::string_view artifact_id,
                                     std::string_view media_type) {
    return store::query_bool(connection, "SELECT EXISTS(SELECT 1 FROM creative_artifacts WHERE id=?1 AND media_type=?2)",
                             artifact_id, media_type);
}

Result<bool> current_version_hash_matches(store::Database& connection, std::string_view artifact_id,
                                          std::string_view content_hash) {
    return store::query_bool(connection,
                             "SELECT EXISTS(SELECT 1 FROM creative_artifacts a JOIN creative_artifact_versions v ON "
                             "v.id=a.current_version_id WHERE a.id=?1 AND v.content_hash=?2)",
                             artifact_id, content_hash);
}

Result<std::optional<std::string>> current_step_artifact_id(store::Database& connection, std::string_view worker_id,
                                                            std::string_view plan_step_id) {
    auto row = TRY(store::query_row(
        connection, "SELECT current_artifact_id FROM step_content_inputs WHERE worker_id=?1 AND plan_step_id=?2",
        [](const store::Row& r) { return r.optional_text(0); }, worker_id, plan_step_id));
    // No row leaves the outer optional empty; a row whose current_artifact_id is NULL holds an
    // empty inner one. Both reach the caller as no artifact.
    if (!row)
        return std::optional<std::string>();
    return *row;
}

}  // namespace tovik::creative
