/*
 * Imitates a system keyring with a map behind one mutex. Reading, writing and removing check their
 * arguments first, then lock, refuse while the store is switched off, and only then use the map,
 * so a malformed target is answered as Other even while the store is inaccessible.
 */
#include "platform/credentials/memory_credential_store.h"

#include "platform/credentials/credential_checks.h"

namespace tovik::platform::credentials {

namespace {

std::unexpected<CredentialFailure> locked() {
    return std::unexpected(CredentialFailure{
        CredentialFailureKind::NotAccessible,
        "The system credential store is not accessible. Unlock it and try again."});
}

}  // namespace

CredentialResult<std::string> MemoryCredentialStore::read(std::string_view target) {
    if (auto checked = check_target(target); !checked)
        return std::unexpected(checked.error());
    std::lock_guard lock(m_mutex);
    if (!m_accessible)
        return locked();
    // The map's transparent comparator lets the view be looked up without building a string.
    auto found = m_secrets.find(target);
    if (found == m_secrets.end())
        return std::unexpected(no_entry_failure(target));
    return found->second;
}

CredentialResult<> MemoryCredentialStore::write(std::string_view target, std::string_view secret) {
    if (auto checked = check_target(target); !checked)
        return checked;
    if (auto checked = check_secret(secret); !checked)
        return checked;
    std::lock_guard lock(m_mutex);
    if (!m_accessible)
        return locked();
    // Stores owned copies, since the caller's views may end after the call.
    m_secrets.insert_or_assign(std::string(target), std::string(secret));
    return {};
}

CredentialResult<> MemoryCredentialStore::remove(std::string_view target) {
    if (auto checked = check_target(target); !checked)
        return checked;
    std::lock_guard lock(m_mutex);
    if (!m_accessible)
        return locked();
    auto found = m_secrets.find(target);
    if (found == m_secrets.end())
        return std::unexpected(no_entry_failure(target));
    m_secrets.erase(found);
    return {};
}

void MemoryCredentialStore::set_accessible(bool accessible) {
    std::lock_guard lock(m_mutex);
    // Only the switch changes; entries stay and are readable again later.
    m_accessible = accessible;
}

std::size_t MemoryCredentialStore::size() const {
    // Answers even while the store is inaccessible.
    std::lock_guard lock(m_mutex);
    return m_secrets.size();
}

}  // namespace tovik::platform::credentials
