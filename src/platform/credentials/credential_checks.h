#pragma once
// The checks and sentences that every credential backend shares, so that each answers a
// value beyond the limits, or a missing entry, in the same words.

#include <string_view>

#include "platform/credentials/credential_store.h"

namespace tovik::platform::credentials {

// Refuses (Other) a target that is empty, not valid UTF-8, holds a NUL character or
// exceeds 32,767 UTF-16 code units.
CredentialResult<> check_target(std::string_view target);

// Refuses (Other) a secret that is not valid UTF-8 or exceeds 65,536 bytes, room for the
// largest secret Tovik stores (a saved session with two tokens of 16 KiB each).
CredentialResult<> check_secret(std::string_view secret);

CredentialFailure no_entry_failure(std::string_view target);

}  // namespace tovik::platform::credentials
