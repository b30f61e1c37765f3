/*
 * Answers questions about provider connections: with one SQL query where a yes or a single value
 * is enough, and by filtering the loaded list where the JSON capabilities must be looked into. The
 * media path goes from that list to the first fitting connection, then to its entry name, then to
 * its key. Nothing here changes a row.
 */
#include "ai/provider_connection_queries.h"

#include <algorithm>

#include "ai/provider_connections.h"
#include "store/row_readers/ai_provider_row_readers.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"

namespace tovik::ai {

Result<std::set<std::string>> list_ready_ai_provider_ids(store::Database& connection) {
    return store::select_ready_provider_ids(connection);
}

// The CASE gives openai rank 0, so it wins over anthropic however the rows are stored; no row at
// all also answers "openai".
Result<std::string> preferred_configured_ai_provider(store::Database& connection) {
    store::Statement statement = TRY(connection.prepare(
        "SELECT provider_id FROM ai_provider_configurations WHERE provider_id IN ('openai','anthropic')\n"
        "ORDER BY CASE provider_id WHEN 'openai' THEN 0 ELSE 1 END LIMIT 1"));
    if (!TRY(statement.step()))
        return std::string("openai");
    return statement.row().text(0);
}

Result<bool> connection_is_ready_with_reference(store::Database& connection, std::string_view connection_id,
                                                std::string_view secret_reference, std::string_view provider_kind) {
    return store::query_bool(connection,
                             "SELECT EXISTS(SELECT 1 FROM ai_provider_configurations WHERE id=?1 AND provider_id=?3 AND "
                             "enabled=1 AND status='ready' AND secret_reference=?2)",
                             connection_id, secret_reference, provider_kind);
}

Result<MediaProviderCredential> resolve_media_provider_credential(std::string_view provider_kind,
                                                                  const std::optional<std::string>& connection_id,
                                                                  std::string_view capability_id) {
    auto connection = TRY(store::open_database());
    const auto all = TRY(list_ai_provider_configurations(connection));
    // The is_array test comes before the search because stored capabilities may be valid JSON of
    // another shape. Without a connection id, any connection of the kind that passes the other
    // tests will do.
    auto serves = [&](const AiProviderConfiguration& c) {
        return c.provider_id == provider_kind && c.status == "ready" && c.enabled && c.capabilities.is_array() &&
               std::ranges::any_of(c.capabilities, [&](const nlohmann::json& v) { return v == capability_id; }) &&
               (!connection_id || c.id == *connection_id);
    };
    // The list is in (created_at, id) order, so the oldest fitting connection is taken.
    auto chosen = std::ranges::find_if(all, serves);
    if (chosen == all.end()) {
        // Only the message gets spaces: "image_generation" reads as "image generation".
        std::string capability(capability_id);
        std::ranges::replace(capability, '_', ' ');
        return fail(std::string("Connect a ")
                        .append(provider_kind)
                        .append(" account that supports ")
                        .append(capability)
                        .append(" before continuing"));
    }
    // A key that can't be read ends the call; later fitting connections are not tried.
    auto key = read_saved_api_key(credential_entry_name(*chosen));
    if (!key)
        return fail("The " + chosen->display_name + " credential is unavailable");
    return MediaProviderCredential{chosen->id, chosen->base_url, std::move(*key)};
}

}  // namespace tovik::ai
