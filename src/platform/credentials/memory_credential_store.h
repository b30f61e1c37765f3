#pragma once
// A credential store held in memory, for tests: same checks and failure kinds as the
// system store, and a switch that makes it behave as a locked store.

#include <map>
#include <mutex>
#include <string>

#include "platform/credentials/credential_store.h"

namespace tovik::platform::credentials {

class MemoryCredentialStore final : public CredentialStore {
public:
    CredentialResult<std::string> read(std::string_view target) override;
    CredentialResult<> write(std::string_view target, std::string_view secret) override;
    CredentialResult<> remove(std::string_view target) override;

    // While not accessible every call fails with NotAccessible and changes nothing.
    void set_accessible(bool accessible);

    // How many entries are stored; lets a test see that a failed call left nothing.
    std::size_t size() const;

private:
    mutable std::mutex m_mutex;
    std::map<std::string, std::string, std::less<>> m_secrets;  // guarded by m_mutex
    bool m_accessible = true;                                   // guarded by m_mutex
};

}  // namespace tovik::platform::credentials
