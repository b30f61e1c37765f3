/*
 * Reads a worker's drafts with the content of their current version, reads the full version
 * history of one draft, and works out the number for its next version. Both lists follow one
 * pattern: a prepared query with one bound id, and a row reader that takes columns by position.
 * Changing a select list therefore means changing its reader too.
 */
#include "marketing/workspace/draft_records.h"

#include <nlohmann/json.hpp>

#include "json/value_helpers.h"
#include "marketing/workspace/record_readers.h"
#include "store/sqlite/database.h"
#include "store/sqlite/json_column.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"

namespace tovik::marketing {

namespace {

// Columns 0 to 10 come from the draft and 11 to 18 from its current version. The version columns
// are all NULL when current_version_id is empty or matches no row, so they are read as optional
// and such a draft is still listed.
Result<nlohmann::json> read_draft_row(const store::Row& row) {
    nlohmann::json draft = nlohmann::json::object();
    draft["id"] = TRY(row.text(0));
    draft["format"] = TRY(row.text(1));
    draft["title"] = TRY(row.text(2));
    draft["status"] = TRY(row.text(3));
    draft["currentVersionId"] = json::text_or_null(TRY(row.optional_text(4)));
    draft["approvedVersionId"] = json::text_or_null(TRY(row.optional_text(5)));
    draft["intendedDestination"] = json::text_or_null(TRY(row.optional_text(6)));
    draft["intendedTime"] = json::integer_or_null(TRY(row.optional_integer(7)));
    draft["actualPublicationUrl"] = json::text_or_null(TRY(row.optional_text(8)));
    draft["actualPublishedAt"] = json::integer_or_null(TRY(row.optional_integer(9)));
    draft["dismissed"] = TRY(row.boolean(10));
    draft["version"] = json::integer_or_null(TRY(row.optional_integer(11)));
    draft["content"] = json::text_or_null(TRY(row.optional_text(12)));
    draft["callToAction"] = json::text_or_null(TRY(row.optional_text(13)));
    draft["sourceRefs"] = TRY(json_column_or(row, 14, nlohmann::json::array()));
    draft["claimAnnotations"] = TRY(json_column_or(row, 15, nlohmann::json::array()));
    draft["validation"] = TRY(json_column_or(row, 16, nlohmann::json::object()));
    draft["origin"] = json::text_or_null(TRY(row.optional_text(17)));
    // This is the creation time of the current version, not of the draft, so it can differ from
    // the d.created_at order in which the drafts are listed.
    draft["createdAt"] = json::integer_or_null(TRY(row.optional_integer(18)));
    return draft;
}

// A version's JSON columns are required: NULL fails the read, unparsable text falls back.
Result<nlohmann::json> required_json_column(const store::Row& row, int index, const nlohmann::json& fallback) {
    std::string text = TRY(row.text(index));
    std::optional<nlohmann::json> value = store::parse_json_column(text);
    return value ? std::move(*value) : fallback;
}

// These rows come straight from the version table with no outer join, so a NULL in a required
// column is an error here, where read_draft_row would accept it. Only the call to action and the
// revision instruction may be NULL.
Result<nlohmann::json> read_draft_version_row(const store::Row& row) {
    nlohmann::json version = nlohmann::json::object();
    version["id"] = TRY(row.text(0));
    version["versionNumber"] = TRY(row.integer(1));
    version["origin"] = TRY(row.text(2));
    version["content"] = TRY(row.text(3));
    version["callToAction"] = json::text_or_null(TRY(row.optional_text(4)));
    version["sourceRefs"] = TRY(required_json_column(row, 5, nlohmann::json::array()));
    version["claimAnnotations"] = TRY(required_json_column(row, 6, nlohmann::json::array()));
    version["validation"] = TRY(required_json_column(row, 7, nlohmann::json::object()));
    version["revisionInstruction"] = json::text_or_null(TRY(row.optional_text(8)));
    version["createdAt"] = TRY(row.integer(9));
    return version;
}

}  // namespace

Result<std::vector<nlohmann::json>> read_marketing_drafts(store::Database& connection, std::string_view worker_id) {
    // The id breaks ties between drafts created in the same millisecond, which keeps their order
    // the same from one read to the next.
    store::Statement statement = TRY(connection.prepare(
        "SELECT d.id,d.format,d.title,d.status,d.current_version_id,d.approved_version_id,"
        "d.intended_destination,d.intended_time,d.actual_publication_url,d.actual_published_at,d.dismissed,"
        "v.version_number,v.content,v.call_to_action,v.source_refs_json,v.claim_annotations_json,"
        "v.validation_json,v.origin,v.created_at FROM marketing_drafts d "
        "LEFT JOIN marketing_draft_versions v ON v.id=d.current_version_id "
        "WHERE d.worker_id=?1 ORDER BY d.created_at DESC,d.id DESC"));
    TRY(statement.bind_all(worker_id));
    return store::list_rows(statement, read_draft_row);
}

Result<std::vector<nlohmann::json>> read_marketing_draft_versions(store::Database& connection,
                                                                  std::string_view draft_id) {
    // Version numbers are unique within a draft, so this order has no ties and the newest version
    // comes first.
    store::Statement statement = TRY(connection.prepare(
        "SELECT id,version_number,origin,content,call_to_action,source_refs_json,claim_annotations_json,"
        "validation_json,revision_instruction,created_at FROM marketing_draft_versions "
        "WHERE draft_id=?1 ORDER BY version_number DESC"));
    TRY(statement.bind_all(draft_id));
    return store::list_rows(statement, read_draft_version_row);
}

Result<std::int64_t> next_marketing_draft_version_number(store::Database& connection, std::string_view draft_id) {
    // MAX over no rows is NULL, which COALESCE turns into 0, so a draft without versions gets 1.
    // Versions 1, 2 and 5 give 6; gaps are not filled. The number is not reserved: two callers can
    // read the same one, and UNIQUE (draft_id, version_number) then rejects the second insert, so
    // read it and insert the version in one write transaction.
    return store::query_integer(
        connection, "SELECT COALESCE(MAX(version_number),0)+1 FROM marketing_draft_versions WHERE draft_id=?1",
        draft_id);
}

}  // namespace tovik::marketing
