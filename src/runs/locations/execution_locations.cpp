/*
 * Builds two descriptions of where work can run: a fixed catalog of locations, executors and
 * connection types, and a list of connections read from the store. The catalog touches no database
 * and is put together anew on each call from small helpers. The connection list brings the schema
 * up to date first, then joins browser connections and enabled AI provider rows into one vector of
 * the same descriptor type.
 */
#include "runs/locations/execution_locations.h"

#include <algorithm>
#include <iterator>

#include <nlohmann/json.hpp>

#include "runs/locations/cloud_readiness_schema.h"
#include "store/sqlite/statement.h"

namespace tovik::runs {

namespace {

// Sets theoretically_supported for every location, so `available` alone separates what runs now
// from what is only described: cloud_supported and either pass false.
records::ExecutionLocation location(const char* id, const char* name, const char* description, bool available,
                                   bool presence, const char* behavior) {
    return {.id = id,
            .name = name,
            .description = description,
            .theoretically_supported = true,
            .currently_available = available,
            .requires_user_presence = presence,
            .current_release_behavior = behavior};
}

// The host follows from `available`: true gives desktop_app, false gives unavailable, so the two
// fields cannot disagree.
records::ExecutionHost executor(const char* id, const char* name, bool available,
                                std::vector<std::string> locations) {
    return {.id = id,
            .name = name,
            .current_host = available ? "desktop_app" : "unavailable",
            .currently_available = available,
            .supported_locations = std::move(locations)};
}

// `cloud` is JSON because the catalog uses both plain true or false and the text
// provider_dependent; readers of cloudEligible have to handle both kinds.
nlohmann::json connection_type(const char* id, const char* kind, const char* storage, nlohmann::json cloud) {
    return {{"id", id}, {"credentialKind", kind}, {"storage", storage}, {"cloudEligible", std::move(cloud)}};
}

// One row of "SELECT id,display_name,provider_id,status FROM ai_provider_configurations
// ...": an API key kept in the system credential store, usable on this device only.
Result<store::ConnectionDescriptor> read_provider_connection_row(const store::Row& row) {
    // Columns are read by position: 1 is the display name, 2 the provider id, which may be NULL.
    store::ConnectionDescriptor connection;
    connection.id = TRY(row.text(0));
    connection.connection_type = "api_key";
    connection.service_id = TRY(row.optional_text(2));
    connection.display_name = TRY(row.text(1));
    connection.status = TRY(row.text(3));
    // The values from here on are fixed rather than read: the query selects no key, only the
    // provider row's ids, name and status.
    connection.credential_storage_location = "system_credential_store";
    connection.supported_locations = {"local_supported"};
    connection.local_only = true;
    connection.secret_persisted_in_sqlite = false;
    return connection;
}

Result<> append_descriptors(store::Database& connection, std::string_view sql,
                            Result<store::ConnectionDescriptor> (*reader)(const store::Row&),
                            std::vector<store::ConnectionDescriptor>& list) {
    // All rows are read before the first is moved, so a failing row leaves `list` as it was.
    auto statement = TRY(connection.prepare(sql));
    auto rows = TRY(store::list_rows(statement, reader));
    std::ranges::move(rows, std::back_inserter(list));
    return {};
}

}  // namespace

records::ExecutionEnvironmentCatalog cloud_readiness_registry() {
    // Built apart from the others because it alone carries an `implemented` flag; it is moved into
    // the list below and must not be used after that.
    nlohmann::json oauth = connection_type("oauth", "oauth_reference", "secure_store_only", "provider_dependent");
    oauth["implemented"] = false;
    records::ExecutionEnvironmentCatalog catalog;
    catalog.execution_locations = {
        location("local_required", "This device",
                 "Must run on this device because it depends on local browser state, files, or user presence.", true,
                 false, "selected_and_enforced"),
        location("local_supported", "This device", "Can run on this device without requiring it forever.", true, false,
                 "selected_and_enforced"),
        location("cloud_supported", "Cloud", "The plan is structurally compatible with a future cloud executor.", false,
                 false, "metadata_only"),
        location("either", "This device or cloud", "A future scheduler may assign an available compatible host.", false,
                 false, "metadata_only"),
        location("user_presence_required", "This device while you are here",
                 "Needs an interactive sign-in, approval, or direct user control.", true, true,
                 "selected_and_enforced")};
    // The locations named here are ids from the list above, so a renamed id has to change in both
    // places.
    catalog.executors = {
        executor("desktop_browser", "Tovik browser", true, {"local_required", "user_presence_required"}),
        executor("desktop_local", "Tovik local services", true, {"local_required", "local_supported"}),
        executor("desktop_ai", "Tovik AI adapter", true, {"local_supported"}),
        executor("future_cloud", "Future cloud executor", false, {"cloud_supported", "either"})};
    catalog.connection_types = {
        connection_type("browser_session", "website_managed", "local_webview_data_store", false), std::move(oauth),
        connection_type("api_key", "secret_reference", "os_keychain", "provider_dependent"),
        connection_type("manual_handoff", "none", "none", true),
        connection_type("local_file", "filesystem_permission", "local_only", false)};
    catalog.scheduler_contract = {{"version", 1},
                                  {"classifiesBeforeAssignment", true},
                                  {"currentAssignment", "local_only"},
                                  {"cloudSchedulerImplemented", false},
                                  {"missedRunPolicy", "latest_occurrence_only"}};
    // nlohmann turns a braced list of pairs that start with a string into an object, while the
    // eight plain strings under `fields` become an array.
    catalog.handoff_contract = {
        {"version", 1},
        {"active", false},
        {"fields",
         {"runId", "planVersionId", "requestedLocation", "capabilityResolution", "connectionResolution",
          "inputArtifactRefs", "approvalState", "resumeToken"}},
        {"secretsAllowed", false}};
    catalog.safety_invariants = {"All current runs resolve to this device.",
                                 "Browser sessions never leave local webview storage.",
                                 "Secrets are references only and are never persisted in SQLite.",
                                 "Cloud selection is blocked because no cloud executor exists.",
                                 "User-presence work cannot be assigned to an unattended host."};
    return catalog;
}

Result<std::vector<store::ConnectionDescriptor>> list_universal_connections() {
    // A missing store is an error here, not an empty list.
    store::Database connection = TRY(apply_cloud_readiness_schema());
    std::vector<store::ConnectionDescriptor> list = TRY(store::select_browser_connections(connection));
    // Provider rows follow the browser ones, and id breaks ties between equal created_at values,
    // which keeps their order stable. Disabled providers are left out.
    TRY(append_descriptors(connection,
                           "SELECT id,display_name,provider_id,status FROM ai_provider_configurations WHERE enabled=1 "
                           "ORDER BY created_at,id",
                           read_provider_connection_row, list));
    return list;
}

}  // namespace tovik::runs
