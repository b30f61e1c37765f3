/*
 * Enriches marketing results in memory with what the store now says about the version their
 * request prepared. The metadata of each result supplies the work's type and request id, which
 * together with the worker id select the rows. Content is looked up first and merged into the
 * metadata's outcome; the state is then worked out separately from counts of approved and current
 * versions. A content look-up that finds nothing therefore does not stop the state from being set.
 */
#include "items/results/marketing_result_annotation.h"

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "json/value_helpers.h"
#include "json/writer.h"
#include "store/sqlite/json_column.h"
#include "store/sqlite/query.h"

namespace tovik::items {

namespace {

// The version tables of one kind of marketing work. Brand briefs and content plans share
// the artifact tables, told apart by their type.
struct VersionTables {
    std::string_view versions;  // joined as v with its parent p
    std::string_view parent_key;
    std::string_view type_condition;  // binds ?3 to the artifact type, or keeps it unused
};

std::optional<VersionTables> tables_of(std::string_view type) {
    // Drafts have no type column to test, but the shared count statement binds three values, so ?3
    // must still appear. The condition holds for every bound text and filters nothing.
    if (type == "draft")
        return VersionTables{"marketing_draft_versions v JOIN marketing_drafts p ON p.id=v.draft_id", "draft_id",
                             "?3 IS NOT NULL"};
    if (type == "brand_brief" || type == "content_plan")
        return VersionTables{"marketing_artifact_versions v JOIN marketing_artifacts p ON p.id=v.artifact_id",
                             "artifact_id", "p.artifact_type=?3"};
    // No tables means the type is not known here: its content is not looked up and its state
    // becomes "superseded".
    return std::nullopt;
}

Result<std::optional<nlohmann::json>> review_fields(store::Database& connection, std::string_view type,
                                                    std::string_view worker_id, std::string_view request_id) {
    if (type == "draft")
        return store::query_row(
            connection,
            "SELECT p.id,v.id,p.title,v.content,v.call_to_action,p.format FROM marketing_draft_versions v "
            "JOIN marketing_drafts p ON p.id=v.draft_id WHERE v.origin_request_id=?1 AND p.worker_id=?2 LIMIT 1",
            [](const store::Row& row) -> Result<nlohmann::json> {
                // The numbers follow the order of the SELECT list, so a column added in the middle
                // shifts those after it.
                return nlohmann::json{{"artifactId", TRY(row.text(0))},
                                      {"versionId", TRY(row.text(1))},
                                      {"reviewTitle", TRY(row.text(2))},
                                      {"reviewBody", TRY(row.text(3))},
                                      {"reviewCallToAction", json::text_or_null(TRY(row.optional_text(4)))},
                                      {"reviewFormat", TRY(row.text(5))}};
            },
            request_id, worker_id);
    return store::query_row(
        connection,
        "SELECT p.id,v.id,v.content_json FROM marketing_artifact_versions v JOIN marketing_artifacts p "
        "ON p.id=v.artifact_id WHERE v.origin_request_id=?1 AND p.worker_id=?2 AND p.artifact_type=?3 LIMIT 1",
        [](const store::Row& row) -> Result<nlohmann::json> {
            std::optional<std::string> content = TRY(row.optional_text(2));
            // Content that is absent or cannot be parsed becomes a null `reviewContent`; the two
            // ids are still reported.
            std::optional<nlohmann::json> parsed = content ? store::parse_json_column(*content) : std::nullopt;
            return nlohmann::json{{"artifactId", TRY(row.text(0))},
                                  {"versionId", TRY(row.text(1))},
                                  {"reviewContent", parsed ? std::move(*parsed) : nlohmann::json(nullptr)}};
        },
        request_id, worker_id, type);
}

// Versions of the request that are their work's `column` version.
Result<std::int64_t> count_versions_that_are(store::Database& connection, const VersionTables& tables,
                                             std::string_view column, std::string_view worker_id,
                                             std::string_view request_id, std::string_view type) {
    // Table and column names cannot be bound as parameters, so they are joined into the text and
    // must be fixed names from this code; the ids and type are bound.
    std::string sql = "SELECT COUNT(*) FROM ";
    sql.append(tables.versions).append(" WHERE v.origin_request_id=?1 AND p.worker_id=?2 AND ");
    sql.append(tables.type_condition).append(" AND p.").append(column).append("=v.id");
    return store::query_integer(connection, sql, request_id, worker_id, type);
}

std::optional<std::string> resolved_state_of(store::Database& connection, std::string_view type,
                                             std::string_view worker_id, std::string_view request_id,
                                             std::optional<std::string> current) {
    std::optional<VersionTables> tables = tables_of(type);
    if (!tables)
        return "superseded";
    // Approval is tested first, so a version both approved and current is "approved". A failed
    // count is treated as no approval and the current version is still checked.
    if (auto approved = count_versions_that_are(connection, *tables, "approved_version_id", worker_id, request_id, type);
        approved && *approved > 0)
        return "approved";
    auto still_current = count_versions_that_are(connection, *tables, "current_version_id", worker_id, request_id, type);
    // The version is still its work's current one, so the state the result came with is kept, even
    // when it is empty.
    if (still_current && *still_current > 0)
        return current;
    return "superseded";
}

void annotate_one(store::Database& connection, records::WorkerResult& result) {
    // Unreadable metadata becomes an empty object, which has no kind, so the result is left as it
    // was.
    nlohmann::json metadata = store::parse_json_column(result.metadata_json).value_or(nlohmann::json::object());
    if (!json::is_json_text(json::member_or_null(metadata, "kind"), "marketing_artifact"))
        return;
    const nlohmann::json& outcome = json::member_or_null(metadata, "outcome");
    const std::string* type_text = json::text_member(outcome, "artifactType");
    std::string type = type_text ? *type_text : std::string();
    // `originRequestId` is tried only when no `aiRequestId` is found.
    const nlohmann::json* request = json::object_member(outcome, "aiRequestId");
    if (!request)
        request = json::object_member(outcome, "originRequestId");
    // Without a text id there is nothing to look up, and the result keeps both its metadata and
    // its state.
    if (!request || !request->is_string())
        return;
    const std::string request_id = request->get<std::string>();
    // The outcome must be an object, since writing by key into an array or text throws. The merge
    // needs a query that succeeded and also found a row.
    if (tables_of(type) && outcome.is_object())
        if (auto fields = review_fields(connection, type, result.worker_id, request_id); fields && *fields) {
            // Keys of the same name are overwritten and the outcome's other keys stay.
            for (auto& [key, value] : (*fields)->items())
                metadata["outcome"][key] = value;
            result.metadata_json = json::to_text(metadata);
        }
    result.resolved_state = resolved_state_of(connection, type, result.worker_id, request_id, result.resolved_state);
}

}  // namespace

// A result of a known type costs up to three queries: its content, the approved count and, unless
// that settles it, the current count.
void annotate_marketing_artifact_results(store::Database& connection, std::vector<records::WorkerResult>& results) {
    for (records::WorkerResult& result : results)
        annotate_one(connection, result);
}

}  // namespace tovik::items
