/*
 * Turns a connection document into a checked configuration and derives the name under which that
 * connection is known. The checks run in a fixed order, and the first failure ends the read:
 * readable record, schema version, null connection, the four endpoints, the bare API origin, then
 * the public client fields. The identity is a hash over the written configuration, so callers get
 * the same value for as long as the written fields stay the same.
 */
#include "marketplace/hosted/connection_document.h"

#include <algorithm>
#include <array>

#include "marketplace/hosted/client_checks.h"
#include "records/engine/json_forms.h"
#include "support/crypto.h"
#include "support/text.h"
#include "support/url.h"

namespace tovik::marketplace::hosted {

namespace {

Result<> check_endpoint(const std::string& address) {
    auto parsed = support::Url::parse(address);
    if (!parsed)
        return fail("A marketplace endpoint is invalid.");
    // A bare "?" or "#" leaves an empty query or fragment, which still counts as one.
    if (parsed->scheme() != "https" || !parsed->parsed_host() || parsed->hostname().empty() ||
        parsed->has_credentials() || parsed->query() || parsed->fragment())
        return fail("Marketplace endpoints must be pinned HTTPS URLs without credentials, queries, or fragments.");
    return {};
}

// OAuth scope tokens exclude the double quote and the backslash, so both are refused on top of the
// shared token check.
bool is_scope(std::string_view scope) {
    return is_printable_token(scope, 200) && scope.find_first_of("\"\\") == std::string_view::npos;
}

Result<> check_public_client(const records::ConnectionConfig& config) {
    const bool client_id_ok = !support::is_blank(config.client_id) && config.client_id.size() <= 500 &&
                              !has_control_character(config.client_id);
    const bool scopes_ok = !config.scopes.empty() && config.scopes.size() <= 20 &&
                           std::ranges::all_of(config.scopes, is_scope);
    // An absent audience is acceptable; only one that is present has its text checked.
    const bool audience_ok = !config.audience || !is_unacceptable_config_text(*config.audience);
    if (!client_id_ok || !scopes_ok || !audience_ok)
        return fail("The marketplace public client or requested permissions are invalid.");
    return {};
}

}  // namespace

Result<std::optional<records::ConnectionConfig>> read_connection_document(std::string_view document) {
    auto read = records::read_from_text<records::ConnectionDocument>(document);
    if (!read)
        return fail("The marketplace connection configuration is invalid.");
    if (read->schema_version != 1)
        return fail("This marketplace connection requires a newer Tovik version.");
    // A null connection is a success with an empty optional, which build_marketplace_client turns
    // into an empty slot rather than a failure.
    if (!read->connection)
        return std::optional<records::ConnectionConfig>();
    const records::ConnectionConfig& config = *read->connection;
    for (const std::string* endpoint :
         std::array{&config.api_base_url, &config.issuer, &config.authorization_endpoint, &config.token_endpoint})
        TRY(check_endpoint(*endpoint));
    // MUST relies on the loop above having parsed this same address already, so this has to stay
    // after it. A path such as "/v1" is refused here although check_endpoint accepts it.
    if (MUST(support::Url::parse(config.api_base_url)).pathname() != "/")
        return fail("The marketplace API address must be an HTTPS origin.");
    TRY(check_public_client(config));
    return std::move(read->connection);
}

std::string write_connection_config_json(const records::ConnectionConfig& config) {
    return records::write_text(config);
}

std::string connection_identity(const records::ConnectionConfig& config) {
    return support::sha256_hex(write_connection_config_json(config));
}

}  // namespace tovik::marketplace::hosted
