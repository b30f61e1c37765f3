/*
 * Reads social connections and publication jobs from SQLite into the JSON objects handed to the
 * pages, and decides whether a connection may publish. Each listing pairs a SELECT with a row
 * reader that addresses columns by position, so the two must change together. The publish rule
 * exists for finished records and for raw columns, and both forms share one capability test so
 * that they agree.
 */
#include "marketing/publication/delivery_records.h"

#include <nlohmann/json.hpp>

#include "json/value_helpers.h"
#include "store/sqlite/database.h"
#include "store/sqlite/json_column.h"
#include "store/sqlite/statement.h"

namespace tovik::marketing {

namespace {

// Looks for a text element in an array: ["read", "publish"] holds it, while {"publish": true} and
// a bare "publish" do not.
bool capabilities_hold_publish(const nlohmann::json& capabilities) {
    if (!capabilities.is_array())
        return false;
    for (const nlohmann::json& capability : capabilities)
        if (json::is_json_text(capability, "publish"))
            return true;
    return false;
}

// Indexes follow the SELECT in `list_marketing_social_connections`; inserting a column in the
// middle there shifts each later field here. Only the account label may be NULL, and it then
// appears as JSON null.
Result<nlohmann::json> read_connection_row(const store::Row& row) {
    nlohmann::json connection = nlohmann::json::object();
    connection["id"] = TRY(row.text(0));
    connection["providerId"] = TRY(row.text(1));
    connection["displayName"] = TRY(row.text(2));
    connection["accountLabel"] = json::text_or_null(TRY(row.optional_text(3)));
    connection["status"] = TRY(row.text(4));
    connection["enabled"] = TRY(row.boolean(5));
    // Text that yields no JSON becomes an empty array, so one damaged column does not fail the
    // whole listing. Valid JSON of another kind passes through and is turned down later by the
    // capability test.
    connection["capabilities"] = store::parse_json_column(TRY(row.text(6))).value_or(nlohmann::json::array());
    connection["updatedAt"] = TRY(row.integer(7));
    connection["secretPersistedInSqlite"] = false;
    return connection;
}

// Columns 0 to 12 come from the job and 13 to 14 from the joined connection. The optional reads
// cover fields a job may not have yet, such as the attempt time, publication time, address and
// error.
Result<nlohmann::json> read_job_row(const store::Row& row) {
    nlohmann::json job = nlohmann::json::object();
    job["id"] = TRY(row.text(0));
    job["draftId"] = TRY(row.text(1));
    job["draftVersionId"] = TRY(row.text(2));
    job["connectionId"] = TRY(row.text(3));
    job["providerId"] = TRY(row.text(4));
    job["scheduledFor"] = TRY(row.integer(5));
    job["status"] = TRY(row.text(6));
    job["attemptCount"] = TRY(row.integer(7));
    job["lastAttemptAt"] = json::integer_or_null(TRY(row.optional_integer(8)));
    job["publishedAt"] = json::integer_or_null(TRY(row.optional_integer(9)));
    job["publicationUrl"] = json::text_or_null(TRY(row.optional_text(10)));
    job["errorMessage"] = json::text_or_null(TRY(row.optional_text(11)));
    job["createdAt"] = TRY(row.integer(12));
    job["connectionName"] = TRY(row.text(13));
    job["accountLabel"] = json::text_or_null(TRY(row.optional_text(14)));
    return job;
}

}  // namespace

// The id breaks ties, so connections with the same update time keep a stable order between calls.
Result<std::vector<nlohmann::json>> list_marketing_social_connections(store::Database& connection) {
    store::Statement statement = TRY(connection.prepare(
        "SELECT id,provider_id,display_name,account_label,status,enabled,capabilities_json,updated_at "
        "FROM marketing_social_connections ORDER BY updated_at DESC,id"));
    return store::list_rows(statement, read_connection_row);
}

Result<std::vector<nlohmann::json>> list_marketing_publication_jobs(store::Database& connection,
                                                                    std::string_view worker_id) {
    // The inner join supplies the connection's name and label. An outer join would bring in rows
    // with a NULL name, which the reader takes as required text.
    store::Statement statement = TRY(connection.prepare(
        "SELECT j.id,j.draft_id,j.draft_version_id,j.connection_id,j.provider_id,j.scheduled_for,j.status,"
        "j.attempt_count,j.last_attempt_at,j.published_at,j.publication_url,j.error_message,j.created_at,"
        "c.display_name,c.account_label FROM marketing_publication_jobs j "
        "JOIN marketing_social_connections c ON c.id=j.connection_id "
        "WHERE j.worker_id=?1 ORDER BY j.scheduled_for DESC,j.id"));
    TRY(statement.bind_all(worker_id));
    return store::list_rows(statement, read_job_row);
}

// Works on untyped records, so a missing or mistyped member makes that connection not ready
// instead of raising an error. An empty list gives false.
bool has_ready_publishing_connection(const std::vector<nlohmann::json>& connections) {
    for (const nlohmann::json& connection : connections) {
        const nlohmann::json* enabled = json::object_member(connection, "enabled");
        const nlohmann::json* capabilities = json::object_member(connection, "capabilities");
        // The boolean type is tested before `get<bool>()`, which throws on other JSON types; an
        // `enabled` of 1 does not count.
        if (json::is_json_text(json::member_or_null(connection, "status"), "ready") && enabled &&
            enabled->is_boolean() && enabled->get<bool>() && capabilities && capabilities_hold_publish(*capabilities))
            return true;
    }
    return false;
}

bool connection_can_publish(std::string_view status, bool enabled, std::string_view capabilities_json) {
    // The two plain columns are settled first, so the capabilities text is parsed only when it can
    // still change the answer.
    if (status != "ready" || !enabled)
        return false;
    std::optional<nlohmann::json> capabilities = store::parse_json_column(capabilities_json);
    return capabilities && capabilities_hold_publish(*capabilities);
}

}  // namespace tovik::marketing
