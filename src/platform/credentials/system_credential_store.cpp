/*
 * Answers one process-wide store through an atomic pointer; while that is null, callers share a
 * single function-local object.
 */
#include "platform/credentials/system_credential_store.h"

#include <atomic>

#include "platform/credentials/secret_service_store.h"

namespace tovik::platform::credentials {

namespace {

std::atomic<CredentialStore*> g_installed_store{nullptr};

}  // namespace

CredentialStore& system_credential_store() {
    if (CredentialStore* installed = g_installed_store.load())
        return *installed;
    // Built by the first call that finds nothing installed; C++ runs this initialisation once even
    // when threads race.
    static SecretServiceStore secret_service;
    return secret_service;
}

void install_credential_store_for_tests(CredentialStore* store) { g_installed_store.store(store); }

}  // namespace tovik::platform::credentials
