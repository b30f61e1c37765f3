#pragma once
// The records the hosted marketplace client keeps of its own: the compiled-in connection
// document and the connection it names, the saved sign-in session, and the sign-in state
// that the account commands answer. The account itself is `Account` beside them.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "records/engine/record_declaration.h"
#include "records/marketplace/marketplace_records.h"

namespace tovik::records {

// The service a build talks to. The member order is the order of its compact JSON form,
// whose SHA-256 is the connection identity, so it must never change.
struct ConnectionConfig {
    std::string api_base_url;  // an https origin; request paths are appended to it
    std::string issuer;        // what the sign-in callback's `iss` must equal
    std::string authorization_endpoint;
    std::string token_endpoint;
    std::string client_id;  // the public OAuth client
    std::vector<std::string> scopes;
    std::optional<std::string> audience;
};

// The compiled-in document: `schemaVersion` 1 and a connection or none. Unknown keys are
// refused at both levels.
struct ConnectionDocument {
    uint32_t schema_version = 0;
    std::optional<ConnectionConfig> connection;
};

// The signed-in session as it is kept in the system credential store, and nowhere else.
struct Session {
    std::string access_token;
    std::optional<std::string> refresh_token;
    uint64_t expires_at = 0;  // Unix seconds at which the access token stops being valid
    Account account;
};

// The answer of the account commands. `phase` is one of "unavailable", "signed_out",
// "signing_in", "signed_in", "expired", "error".
struct MarketplaceSignInState {
    bool configured = false;
    std::string phase;
    std::optional<Account> account;
    std::optional<std::string> message;
};

const RecordSpec& record_spec(std::type_identity<ConnectionConfig>);
const RecordSpec& record_spec(std::type_identity<ConnectionDocument>);
const RecordSpec& record_spec(std::type_identity<Session>);
const RecordSpec& record_spec(std::type_identity<MarketplaceSignInState>);

}  // namespace tovik::records
