#pragma once
// The signing keys this build trusts, read from the document compiled into the program.
// Nothing is cached: every check that needs the keys loads them again.

#include <string_view>

#include "records/release_records.h"
#include "support/result.h"

namespace tovik::marketplace {

// The built-in document, checked as `read_trust_configuration` does.
Result<records::TrustConfiguration> load_marketplace_trust_configuration();

// One trust document: schema version 1, at most 20 keys, each with a unique identity of 1
// to 80 letters, digits, "-" or "_" and a 32-byte Ed25519 key in unpadded base64url.
// Keys keep their document order. Pure.
Result<records::TrustConfiguration> read_trust_configuration(std::string_view text);

}  // namespace tovik::marketplace
