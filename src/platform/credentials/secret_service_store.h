#pragma once
// The system credential store on Linux: the Secret Service (GNOME Keyring, KeePassXC,
// ...) reached through libsecret over the session bus.

#include "platform/credentials/credential_store.h"

namespace tovik::platform::credentials {

// Each secret is one item of the default collection, found by the attribute "target"
// under the schema "app.tovik.desktop.Credential". When no Secret Service answers, when
// the default collection is missing, or when the item or collection is locked, every
// call fails with NotAccessible; nothing ever falls back to a file, and no call asks the
// user to unlock. Holds no state; any thread.
class SecretServiceStore final : public CredentialStore {
public:
    CredentialResult<std::string> read(std::string_view target) override;
    CredentialResult<> write(std::string_view target, std::string_view secret) override;
    CredentialResult<> remove(std::string_view target) override;
};

}  // namespace tovik::platform::credentials
