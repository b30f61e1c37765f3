#pragma once
// Saved AI provider connections: the one reader of their rows, where each connection's
// key is kept in the credential store (never in the store, a log or an answer), reading
// keys through a process-wide cache, and deleting keys whose deletion is owed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/credentials/credential_store.h"
#include "records/ai/ai_provider_configuration.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::ai {

inline constexpr std::string_view k_key_service = "app.tovik.desktop.ai.v2";
inline constexpr std::string_view k_legacy_key_service = "app.tovik.desktop.ai";

struct AiProviderConfiguration {
    std::string id;
    std::string provider_id;  // "openai", "anthropic", "google"
    std::string display_name;
    std::string status;  // a stored "testing" reads as "not_configured"
    std::string secret_reference;
    std::string base_url;
    nlohmann::json capability_defaults;  // invalid JSON reads as {}
    std::optional<std::string> general_model;
    bool enabled = true;
    std::optional<std::int64_t> last_tested_at;
    std::optional<std::string> last_error_category;
    std::string connection_method;
    std::string billing_source;
    nlohmann::json authorization_scopes;  // invalid JSON reads as []
    nlohmann::json capabilities;          // invalid JSON reads as []
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;  // the connection's revision
};

// Every connection, in (created_at, id) order.
Result<std::vector<AiProviderConfiguration>> list_ai_provider_configurations(store::Database& connection);

// The connection with this id, or nothing.
Result<std::optional<AiProviderConfiguration>> find_ai_provider_configuration(store::Database& connection,
                                                                              std::string_view id);

// The connection as the pages see it (no secret reference), with the advice sentence of
// its last error category.
records::AiProviderConfigurationView connection_view(const AiProviderConfiguration& configuration);

// The entry name of the connection's key: the remainder of a current secret reference
// that names this connection's own slot, else the connection id (keys saved before slots).
std::string credential_entry_name(const AiProviderConfiguration& configuration);

// "keychain:<service>:<entry name>".
std::string secret_reference_for(std::string_view entry_name);

// The credential-store target of an entry name under a key service.
std::string credential_target(std::string_view entry_name, std::string_view service = k_key_service);

// The key under the entry name, from the cache or the system credential store; failures
// are never cached. Any thread; the cache lock is never held during a store call.
platform::credentials::CredentialResult<std::string> read_saved_api_key(std::string_view entry_name);
void forget_cached_api_key(std::string_view entry_name);

// The sentence of a credential-store failure (it never holds a secret).
std::string credential_error_text(const platform::credentials::CredentialFailure& failure);

// Deletes the credentials of pending slots (all, or those of one connection id) and their
// rows; goes past credential failures and answers the first, stops at a store failure.
Result<> purge_pending_key_deletions(store::Database& connection, const std::optional<std::string>& connection_id);

// Deletes the legacy key of a connection saved before key slots; a missing one is fine.
Result<> delete_legacy_api_key(std::string_view connection_id);

}  // namespace tovik::ai
