/*
 * Loads connection rows, maps them to the view, and finds, caches and deletes the keys that belong
 * to them. A row holds just a secret reference; that reference gives an entry name, and the entry
 * name plus a service gives the credential-store target. Reads go through one mutex-guarded cache
 * shared by the process. Deletion works from a table of owed slots, whose rows stay until the
 * credential is gone, so a failed deletion can be repeated.
 */
#include "ai/provider_connections.h"

#include <map>
#include <mutex>

#include "ai/provider_errors.h"
#include "json/parse.h"
#include "platform/credentials/system_credential_store.h"
#include "store/sqlite/statement.h"

namespace tovik::ai {

namespace {

namespace credentials = platform::credentials;

// Replaces only text that doesn't parse. Valid JSON of another shape passes through: "5" yields
// the number 5, not the fallback, so callers must still check for an array or object.
nlohmann::json json_or(const std::string& text, nlohmann::json fallback) {
    nlohmann::json value = tovik::json::parse_or_discarded(text);
    return value.is_discarded() ? fallback : value;
}

// The indexes are positions in the SELECT of list_ai_provider_configurations, for example 14 for
// capabilities_json; change both together.
Result<AiProviderConfiguration> read_configuration_row(const store::Row& row) {
    AiProviderConfiguration c;
    c.id = TRY(row.text(0));
    c.provider_id = TRY(row.text(1));
    c.display_name = TRY(row.text(2));
    c.status = TRY(row.text(3));
    // Changes the copy in memory; the row keeps "testing".
    if (c.status == "testing")
        c.status = "not_configured";
    c.secret_reference = TRY(row.text(4));
    c.base_url = TRY(row.text(5));
    c.capability_defaults = json_or(TRY(row.text(6)), nlohmann::json::object());
    c.general_model = TRY(row.optional_text(7));
    c.enabled = TRY(row.boolean(8));
    c.last_tested_at = TRY(row.optional_integer(9));
    c.last_error_category = TRY(row.optional_text(10));
    c.connection_method = TRY(row.text(11));
    c.billing_source = TRY(row.text(12));
    c.authorization_scopes = json_or(TRY(row.text(13)), nlohmann::json::array());
    c.capabilities = json_or(TRY(row.text(14)), nlohmann::json::array());
    c.created_at = TRY(row.integer(15));
    c.updated_at = TRY(row.integer(16));
    return c;
}

// Keys read successfully, by entry name. Failures are never kept.
struct ApiKeyCache {
    std::mutex mutex;
    std::map<std::string, std::string, std::less<>> keys;  // guarded by mutex
};

// Built on first use, which C++ makes thread-safe for a function-local static.
ApiKeyCache& api_key_cache() {
    static ApiKeyCache cache;
    return cache;
}

}  // namespace

Result<std::vector<AiProviderConfiguration>> list_ai_provider_configurations(store::Database& connection) {
    store::Statement statement = TRY(connection.prepare(
        "SELECT id,provider_id,display_name,status,secret_reference,base_url,capability_defaults_json,general_model,"
        "enabled,last_tested_at,last_error_category,connection_method,billing_source,authorization_scopes_json,"
        "capabilities_json,created_at,updated_at FROM ai_provider_configurations ORDER BY created_at,id"));
    return store::list_rows(statement, read_configuration_row);
}

Result<std::optional<AiProviderConfiguration>> find_ai_provider_configuration(store::Database& connection,
                                                                              std::string_view id) {
    // Searches the full list, so the column order and the row rules live in one query and one
    // reader.
    for (AiProviderConfiguration& c : TRY(list_ai_provider_configurations(connection)))
        if (c.id == id)
            return std::optional<AiProviderConfiguration>(std::move(c));
    return std::optional<AiProviderConfiguration>();
}

records::AiProviderConfigurationView connection_view(const AiProviderConfiguration& c) {
    records::AiProviderConfigurationView view;
    view.id = c.id;
    view.provider_id = c.provider_id;
    view.display_name = c.display_name;
    view.status = c.status;
    view.base_url = c.base_url;
    view.general_model = c.general_model;
    view.capability_defaults = c.capability_defaults;
    view.connection_method = c.connection_method;
    view.billing_source = c.billing_source;
    view.authorization_scopes = c.authorization_scopes;
    view.capabilities = c.capabilities;
    view.enabled = c.enabled;
    view.last_tested_at = c.last_tested_at;
    view.last_error_category = c.last_error_category;
    // The help text is set only with an error category; otherwise the view's field keeps its
    // default.
    if (c.last_error_category)
        view.last_error_help = std::string(provider_failure_message(*c.last_error_category));
    view.created_at = c.created_at;
    view.updated_at = c.updated_at;
    return view;
}

std::string secret_reference_for(std::string_view entry_name) {
    return std::string("keychain:").append(k_key_service).append(":").append(entry_name);
}

// For connection c1, "keychain:<service>:c1.key_7" gives "c1.key_7". A reference ending in
// "c2.key_7", or one under another service, gives "c1", so a connection never reads a slot named
// for another one.
std::string credential_entry_name(const AiProviderConfiguration& c) {
    const std::string prefix = secret_reference_for("");
    if (c.secret_reference.starts_with(prefix)) {
        std::string remainder = c.secret_reference.substr(prefix.size());
        if (remainder.starts_with(c.id + ".key_"))
            return remainder;
    }
    return c.id;
}

// The entry name comes first here and last in the secret reference, so the two strings can't stand
// in for each other.
std::string credential_target(std::string_view entry_name, std::string_view service) {
    return std::string(entry_name).append(".").append(service);
}

credentials::CredentialResult<std::string> read_saved_api_key(std::string_view entry_name) {
    ApiKeyCache& cache = api_key_cache();
    {
        std::lock_guard lock(cache.mutex);
        // The map's transparent comparison lets a string_view be looked up without building a
        // string.
        if (auto found = cache.keys.find(entry_name); found != cache.keys.end())
            return found->second;
    }
    auto key = credentials::system_credential_store().read(credential_target(entry_name));
    // Keeping a failure would hide the key even after the user unlocks the store.
    if (key) {
        std::lock_guard lock(cache.mutex);
        cache.keys.insert_or_assign(std::string(entry_name), *key);
    }
    return key;
}

void forget_cached_api_key(std::string_view entry_name) {
    ApiKeyCache& cache = api_key_cache();
    std::lock_guard lock(cache.mutex);
    if (auto found = cache.keys.find(entry_name); found != cache.keys.end())
        cache.keys.erase(found);
}

std::string credential_error_text(const credentials::CredentialFailure& failure) {
    switch (failure.kind) {
    case credentials::CredentialFailureKind::NotAccessible:
        return "The system credential store is unavailable or locked";
    case credentials::CredentialFailureKind::NoEntry:
        return "No saved API key was found in the system credential store";
    case credentials::CredentialFailureKind::Other:
        break;
    }
    return "The system credential store denied access to the saved API key: " + failure.message;
}

Result<> purge_pending_key_deletions(store::Database& connection, const std::optional<std::string>& connection_id) {
    // A null id selects every slot. For "c1" this matches "c1" and "c1.key_7" but not "c10.key_7".
    // With instr, the underscore is a plain character, whereas LIKE would treat it as a wildcard.
    store::Statement select = TRY(connection.prepare(
        "SELECT slot FROM ai_pending_key_deletions WHERE ?1 IS NULL OR slot=?1\nOR instr(slot,?1||'.key_')=1"));
    TRY(select.bind_all(connection_id));
    // The slots are collected first, because the loop deletes from the table being read.
    const std::vector<std::string> slots =
        TRY(store::list_rows(select, [](const store::Row& row) { return row.text(0); }));
    std::optional<std::string> first_error;
    for (const std::string& slot : slots) {
        auto removed = credentials::system_credential_store().remove(credential_target(slot));
        // A missing entry counts as deleted. That lets a run that removed the credential but not
        // its row finish the next time.
        if (!removed && removed.error().kind != credentials::CredentialFailureKind::NoEntry) {
            if (!first_error)
                first_error = credential_error_text(removed.error());
            // The row stays, so the next purge tries this slot again.
            continue;
        }
        // The cached copy goes as well, or read_saved_api_key would go on answering with the
        // deleted key.
        forget_cached_api_key(slot);
        store::Statement forget = TRY(connection.prepare("DELETE FROM ai_pending_key_deletions WHERE slot=?1"));
        TRY(forget.bind_all(slot));
        TRY(forget.run());
    }
    if (first_error)
        return fail(*first_error);
    return {};
}

// Legacy keys are stored under the bare connection id and the old service. The cache needs no
// change, since read_saved_api_key asks for the current service only.
Result<> delete_legacy_api_key(std::string_view connection_id) {
    auto removed = credentials::system_credential_store().remove(credential_target(connection_id, k_legacy_key_service));
    if (!removed && removed.error().kind != credentials::CredentialFailureKind::NoEntry)
        return fail(credential_error_text(removed.error()));
    return {};
}

}  // namespace tovik::ai
