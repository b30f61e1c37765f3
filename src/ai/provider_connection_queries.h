#pragma once
// Small questions about the saved provider connections that other parts ask: which kinds
// have a usable connection, which kind to propose, whether a chosen connection is still the
// same usable one, and which connection and key serve a media step. A usable connection is
// enabled and "ready".

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::ai {

Result<std::set<std::string>> list_ready_ai_provider_ids(store::Database& connection);

// "openai" or "anthropic", whatever their status; "openai" when there is neither.
Result<std::string> preferred_configured_ai_provider(store::Database& connection);

// False once the connection is gone, unusable, of another kind, or has another key (a
// replaced key changes the secret reference).
Result<bool> connection_is_ready_with_reference(store::Database& connection, std::string_view connection_id,
                                                std::string_view secret_reference, std::string_view provider_kind);

// The connection and key for a media capability. The key stays in the caller's memory for
// its one provider call.
struct MediaProviderCredential {
    std::string connection_id;
    std::string base_url;
    std::string api_key;
};

// Opens its own store connection. Failures are sentences that never hold the store's
// or the credential store's own text.
Result<MediaProviderCredential> resolve_media_provider_credential(std::string_view provider_kind,
                                                                  const std::optional<std::string>& connection_id,
                                                                  std::string_view capability_id);

}  // namespace tovik::ai
