#pragma once
// Where the signed-in marketplace session lives: one entry of the system credential store
// per connection identity, and nowhere else (never the database, a log or an answer).

#include <memory>
#include <optional>
#include <string>

#include "records/marketplace/client_records.h"
#include "support/result.h"

namespace tovik::platform::credentials {
class CredentialStore;
}

namespace tovik::marketplace::hosted {

// Called only while the client's connection lock is held, so one call runs at a time.
class MarketplaceSessionStore {
public:
    virtual ~MarketplaceSessionStore() = default;
    // The saved session, or none when there is no entry.
    virtual Result<std::optional<records::Session>> load_session() = 0;
    // Replaces the entry and reads it back to make sure it was kept as written.
    virtual Result<> save_session(const records::Session& session) = 0;
    // Deletes the entry; no entry is success.
    virtual Result<> clear_session() = 0;
};

// The credential-store name of a connection's session: the connection identity, a full
// stop, and the application identifier followed by ".marketplace".
std::string session_entry_target(const std::string& connection_identity);

// A session store over `credentials` (the system store when null, looked up on each
// call so a test's in-memory store is honoured).
std::shared_ptr<MarketplaceSessionStore> make_credential_session_store(
    std::string connection_identity, platform::credentials::CredentialStore* credentials = nullptr);

// The session's text as it is saved: compact JSON, members in their fixed order.
std::string write_session_json(const records::Session& session);

// Reads a saved text: one `Session` object, white space around it allowed.
Result<records::Session> read_session_json(const std::string& text);

}  // namespace tovik::marketplace::hosted
