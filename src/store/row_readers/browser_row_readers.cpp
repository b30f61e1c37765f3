/*
 * Reads saved browser profiles in two shapes: a full profile with its use, and a connection entry
 * made of four columns and fixed values. Both readers go by column index, so a SELECT and its
 * reader must change together. One SQL text decides which task holds a profile, both as a subquery
 * of the listing and as a query of its own, so the two apply the same test.
 */
#include "store/row_readers/browser_row_readers.h"

#include "records/engine/json_forms.h"
#include "store/sqlite/query.h"

namespace tovik::store {

namespace {

// The query of the task whose live run holds the session of the profile `profile` names (a
// column or a parameter): a profile's runtime state names at most one run.
std::string task_using_profile_query(std::string_view profile) {
    // The argument is pasted into the SQL, so it must be a column or placeholder such as "p.id" or
    // "?1", never a value. The inner joins drop a state row whose run or worker does not exist,
    // and the status test drops one whose run is no longer live, so a leftover row does not count
    // as use.
    return "SELECT w.name FROM browser_runtime_state b JOIN worker_runs r ON r.id=b.run_id JOIN workers w ON "
           "w.id=r.worker_id WHERE b.profile_id=" + std::string(profile) +
           " AND r.status IN ('running','paused','waiting','approval_required')";
}

}  // namespace

const records::RecordSpec& record_spec(std::type_identity<ConnectionDescriptor>) {
    using C = ConnectionDescriptor;
    // service_id is the one optional field, matching its std::optional member; it is filled from a
    // column that may be NULL.
    static const records::RecordSpec spec = records::make_record_spec(
        "ConnectionDescriptor",
        {
            records::required<&C::id>("id"),
            records::required<&C::connection_type>("connectionType"),
            records::optional<&C::service_id>("serviceId"),
            records::required<&C::display_name>("displayName"),
            records::required<&C::status>("status"),
            records::required<&C::credential_storage_location>("credentialStorageLocation"),
            records::required<&C::supported_locations>("supportedLocations"),
            records::required<&C::local_only>("localOnly"),
            records::required<&C::secret_persisted_in_sqlite>("secretPersistedInSqlite"),
        });
    return spec;
}

Result<records::BrowserProfile> read_browser_profile_row(const Row& row) {
    records::BrowserProfile profile;
    profile.id = TRY(row.text(0));
    profile.name = TRY(row.text(1));
    profile.site_name = TRY(row.text(2));
    profile.start_url = TRY(row.text(3));
    profile.status = TRY(row.text(4));
    profile.last_used_at = TRY(row.optional_integer(5));
    profile.created_at = TRY(row.integer(6));
    profile.updated_at = TRY(row.integer(7));
    profile.worker_count = TRY(row.integer(8));
    // The subquery gives NULL when no live run holds the profile, hence the optional read. The
    // COUNT in column 8 gives 0 instead, so it is read as a plain integer.
    profile.in_use_by = TRY(row.optional_text(9));
    return profile;
}

Result<std::vector<records::BrowserProfile>> select_browser_profiles(Database& connection) {
    // "p.id" ties the subquery to the outer row, so each profile gets its own answer.
    auto statement = TRY(connection.prepare(
        "SELECT p.id, p.name, p.site_name, p.start_url, p.status, p.last_used_at, p.created_at, "
        "p.updated_at, (SELECT COUNT(*) FROM workers w WHERE w.browser_profile_id=p.id), (" +
        task_using_profile_query("p.id") + ") FROM browser_profiles p ORDER BY p.site_name, p.name"));
    return list_rows(statement, read_browser_profile_row);
}

Result<std::optional<std::string>> select_task_using_profile(Database& connection, std::string_view profile_id) {
    // The id travels as a bound value and never becomes part of the SQL text.
    return query_row(
        connection, task_using_profile_query("?1"), [](const Row& row) { return row.text(0); }, profile_id);
}

// A row ("p1", "Work", "example.org", "ready") gives id "p1", display_name "Work", service_id
// "example.org" and status "ready", passed on unchanged.
Result<ConnectionDescriptor> read_browser_connection_row(const Row& row) {
    ConnectionDescriptor connection;
    connection.id = TRY(row.text(0));
    connection.connection_type = "browser_session";
    connection.service_id = TRY(row.optional_text(2));
    connection.display_name = TRY(row.text(1));
    connection.status = TRY(row.text(3));
    // A saved profile's session is the web view's own data on this computer; it is never
    // copied into the database.
    connection.credential_storage_location = "local_webview_data_store";
    connection.supported_locations = {"local_required", "user_presence_required"};
    connection.local_only = true;
    connection.secret_persisted_in_sqlite = false;
    return connection;
}

Result<std::vector<ConnectionDescriptor>> select_browser_connections(Database& connection) {
    auto statement =
        TRY(connection.prepare("SELECT id,name,site_name,status FROM browser_profiles ORDER BY updated_at DESC"));
    return list_rows(statement, read_browser_connection_row);
}

}  // namespace tovik::store
