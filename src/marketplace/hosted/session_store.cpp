/*
 * Keeps a session as JSON text in one credential-store entry, whose name is built once from the
 * connection identity. Loading, saving and clearing all go through that name, and a missing entry
 * counts as an ordinary signed-out state. Store failures become sentences for the user and never
 * carry the stored text.
 */
#include "marketplace/hosted/session_store.h"

#include "platform/credentials/system_credential_store.h"
#include "records/engine/json_forms.h"

namespace tovik::marketplace::hosted {

namespace {

namespace credentials = platform::credentials;

// Part of each entry's name: with another value, sessions already saved would no longer be found.
constexpr std::string_view k_session_service = "app.tovik.desktop.marketplace";

class CredentialSessionStore final : public MarketplaceSessionStore {
public:
    CredentialSessionStore(std::string identity, credentials::CredentialStore* store)
        : m_target(session_entry_target(identity)), m_store(store) {}

    Result<std::optional<records::Session>> load_session() override {
        auto secret = store().read(m_target);
        if (!secret) {
            // Only a missing entry means signed out; any other failure must stay an error, or a
            // locked store would look like no session.
            if (secret.error().kind == credentials::CredentialFailureKind::NoEntry)
                return std::optional<records::Session>();
            // A locked store and one without a daemon look alike through the Secret Service;
            // asking to unlock it is the useful sentence for both.
            return fail("Unlock the system credential store to access your marketplace account.");
        }
        auto session = read_session_json(*secret);
        if (!session)
            return fail(session.error());
        return std::optional<records::Session>(std::move(*session));
    }

    Result<> save_session(const records::Session& session) override {
        const std::string text = write_session_json(session);
        if (!store().write(m_target, text))
            return fail("The system credential store could not save this session. Allow access and sign in again.");
        // A write that reports success isn't taken as proof. The entry is read back and must match
        // the text byte for byte, so a store that drops or alters it is noticed now and not at the
        // next start.
        auto kept = store().read(m_target);
        if (!kept || *kept != text)
            return fail("The saved session could not be verified in the system credential store.");
        return {};
    }

    Result<> clear_session() override {
        auto removed = store().remove(m_target);
        // Clearing twice succeeds, since an entry already gone is the wanted result.
        if (!removed && removed.error().kind != credentials::CredentialFailureKind::NoEntry)
            return fail(
                "The system credential store could not remove this session. Allow access and try signing out again.");
        return {};
    }

private:
    credentials::CredentialStore& store() const {
        return m_store ? *m_store : credentials::system_credential_store();
    }

    std::string m_target;
    // Not owned: a store passed in must outlive this object. Null selects the system store at each
    // call.
    credentials::CredentialStore* m_store;
};

}  // namespace

// The identity "abc" gives "abc.app.tovik.desktop.marketplace".
std::string session_entry_target(const std::string& connection_identity) {
    return connection_identity + "." + std::string(k_session_service);
}

std::shared_ptr<MarketplaceSessionStore> make_credential_session_store(std::string connection_identity,
                                                                       credentials::CredentialStore* store) {
    return std::make_shared<CredentialSessionStore>(std::move(connection_identity), store);
}

std::string write_session_json(const records::Session& session) { return records::write_text(session); }

Result<records::Session> read_session_json(const std::string& text) {
    auto session = records::read_from_text<records::Session>(text);
    if (!session)
        return fail("The saved marketplace session is unreadable. Sign out and reconnect.");
    return std::move(*session);
}

}  // namespace tovik::marketplace::hosted
