#pragma once
// The one credential store the program uses for its secrets: the Secret Service, unless a
// test has installed its own in-memory store in its place.

#include "platform/credentials/credential_store.h"

namespace tovik::platform::credentials {

// Any thread. The reference stays valid for the life of the process (or of the test's
// store, which must outlive every call made while it is installed).
CredentialStore& system_credential_store();

// For tests only: every later system_credential_store() answers `store`; nullptr brings
// the Secret Service back.
void install_credential_store_for_tests(CredentialStore* store);

}  // namespace tovik::platform::credentials
