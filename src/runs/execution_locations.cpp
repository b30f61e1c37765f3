/*
 * Builds two JSON answers about where work can run and which connections it can use. The registry
 * is a fixed table put together from literals by three small builders and reads nothing. The
 * connection list comes from the database: two queries run one after the other, each paired with a
 * DescriptorKind for what its rows share, and both append to the same array. Location identifiers
 * are plain strings that tie the registry's locations, its executors and the listed connections
 * together, so a renamed one must change in all of them.
 */
#include "runs/execution_locations.h"

#include <nlohmann/json.hpp>

#include "runs/cloud_readiness_schema.h"
#include "store/statement.h"

namespace tovik::runs {

namespace {

// The two flags sit side by side and a swap would still compile: `available` comes first, then
// `presence`. For instance "local_required" passes true and false, "either" false and false, and
// "user_presence_required" true and true.
nlohmann::json location(const char* id, const char* name, const char* description, bool available, bool presence,
                        const char* behavior) {
    return {{"id", id},
            {"name", name},
            {"description", description},
            {"theoreticallySupported", true},
            {"currentlyAvailable", available},
            {"requiresUserPresence", presence},
            {"currentReleaseBehavior", behavior}};
}

// `currentHost` follows from `available`: "desktop_browser", passed true, gets "desktop_app", and
// "future_cloud", passed false, gets "unavailable".
nlohmann::json executor(const char* id, const char* name, bool available, nlohmann::json locations) {
    return {{"id", id},
            {"name", name},
            {"currentHost", available ? "desktop_app" : "unavailable"},
            {"currentlyAvailable", available},
            {"supportedLocations", std::move(locations)}};
}

// `cloud` is JSON rather than a bool because the answer is not just yes or no: "manual_handoff"
// passes true, "local_file" false and "api_key" the text "provider_dependent".
nlohmann::json connection_type(const char* id, const char* kind, const char* storage, nlohmann::json cloud) {
    return {{"id", id}, {"credentialKind", kind}, {"storage", storage}, {"cloudEligible", std::move(cloud)}};
}

// What the rows of one query have in common. An initializer_list does not own its elements, so a
// value built from a braced list in a call is for use within that call, not for keeping.
struct DescriptorKind {
    const char* connection_type;
    const char* storage;
    std::initializer_list<const char*> locations;
};

// Columns are read by position, so a query must select id, name, service and status in that order.
// `localOnly` and `secretPersistedInSqlite` are constants, not read from the row.
Result<nlohmann::json> read_descriptor(const store::Row& row, const DescriptorKind& kind) {
    // The service may be null in the table; the row is still listed, with `serviceId` as JSON
    // null.
    auto service = TRY(row.optional_text(2));
    nlohmann::json descriptor = {{"id", TRY(row.text(0))},
                                 {"connectionType", kind.connection_type},
                                 {"serviceId", service ? nlohmann::json(*service) : nlohmann::json(nullptr)},
                                 {"displayName", TRY(row.text(1))},
                                 {"status", TRY(row.text(3))},
                                 {"credentialStorageLocation", kind.storage},
                                 {"supportedLocations", nlohmann::json::array()},
                                 {"localOnly", true},
                                 {"secretPersistedInSqlite", false}};
    // The array was created explicitly above, so a kind without locations would give an empty
    // array rather than null.
    for (const char* id : kind.locations)
        descriptor["supportedLocations"].push_back(id);
    return descriptor;
}

Result<> append_descriptors(store::Database& connection, std::string_view sql, const DescriptorKind& kind,
                            nlohmann::json& list) {
    auto statement = TRY(connection.prepare(sql));
    // The rows are all turned into descriptors before the first is appended, so a failing row
    // leaves `list` as it was.
    auto rows = TRY(store::list_rows(statement, [&](const store::Row& row) { return read_descriptor(row, kind); }));
    for (auto& descriptor : rows)
        list.push_back(std::move(descriptor));
    return {};
}

}  // namespace

nlohmann::json cloud_readiness_registry() {
    // Built ahead of the table because it alone among the connection types carries the extra key
    // `implemented`; it is then moved into its place.
    nlohmann::json oauth = connection_type("oauth", "oauth_reference", "secure_store_only", "provider_dependent");
    oauth["implemented"] = false;
    return {
        {"executionLocations",
         {location("local_required", "This device",
                   "Must run on this device because it depends on local browser state, files, or user presence.", true,
                   false, "selected_and_enforced"),
          location("local_supported", "This device", "Can run on this device without requiring it forever.", true,
                   false, "selected_and_enforced"),
          location("cloud_supported", "Cloud", "The plan is structurally compatible with a future cloud executor.",
                   false, false, "metadata_only"),
          location("either", "This device or cloud", "A future scheduler may assign an available compatible host.",
                   false, false, "metadata_only"),
          location("user_presence_required", "This device while you are here",
                   "Needs an interactive sign-in, approval, or direct user control.", true, true,
                   "selected_and_enforced")}},
        {"executors",
         {executor("desktop_browser", "Tovik browser", true, {"local_required", "user_presence_required"}),
          executor("desktop_local", "Tovik local services", true, {"local_required", "local_supported"}),
          executor("desktop_ai", "Tovik AI adapter", true, {"local_supported"}),
          executor("future_cloud", "Future cloud executor", false, {"cloud_supported", "either"})}},
        {"connectionTypes",
         {connection_type("browser_session", "website_managed", "local_webview_data_store", false), std::move(oauth),
          connection_type("api_key", "secret_reference", "os_keychain", "provider_dependent"),
          connection_type("manual_handoff", "none", "none", true),
          connection_type("local_file", "filesystem_permission", "local_only", false)}},
        {"schedulerContract",
         {{"version", 1},
          {"classifiesBeforeAssignment", true},
          {"currentAssignment", "local_only"},
          {"cloudSchedulerImplemented", false},
          {"missedRunPolicy", "latest_occurrence_only"}}},
        {"handoffContract",
         {{"version", 1},
          {"active", false},
          {"fields",
           {"runId", "planVersionId", "requestedLocation", "capabilityResolution", "connectionResolution",
            "inputArtifactRefs", "approvalState", "resumeToken"}},
          {"secretsAllowed", false}}},
        {"safetyInvariants",
         {"All current runs resolve to this device.", "Browser sessions never leave local webview storage.",
          "Secrets are references only and are never persisted in SQLite.",
          "Cloud selection is blocked because no cloud executor exists.",
          "User-presence work cannot be assigned to an unattended host."}},
    };
}

Result<nlohmann::json> list_universal_connections() {
    store::Database connection = TRY(apply_cloud_readiness_schema());
    nlohmann::json list = nlohmann::json::array();
    // Browser profiles come first, the most recently updated at the top. A failure in either query
    // returns no list at all, not the part gathered so far.
    TRY(append_descriptors(connection, "SELECT id,name,site_name,status FROM browser_profiles ORDER BY updated_at DESC",
                           {"browser_session", "local_webview_data_store", {"local_required", "user_presence_required"}},
                           list));
    // Disabled configurations are left out. The enabled ones follow oldest first, and the id
    // settles equal creation times so that the order stays stable.
    TRY(append_descriptors(connection,
                           "SELECT id,display_name,provider_id,status FROM ai_provider_configurations WHERE enabled=1 "
                           "ORDER BY created_at,id",
                           {"api_key", "system_credential_store", {"local_supported"}}, list));
    return list;
}

}  // namespace tovik::runs
