#pragma once
// The signing keys this build trusts, read from the document compiled into the program.
// Nothing is cached: every check that needs the keys loads them again.

#include <optional>
#include <string>
#include <string_view>

#include "records/marketplace/release_records.h"
#include "support/result.h"

namespace tovik::marketplace {

// The built-in document, checked as `read_trust_configuration` does; while a test has
// installed a document of its own, that one instead. Any thread.
Result<records::TrustConfiguration> load_marketplace_trust_configuration();

// For tests only: a trust document that `load_marketplace_trust_configuration` reads in
// place of the built-in one until it is cleared with nullopt, so that a test can trust the
// key it signs its releases with. Nothing in the program calls it; no setting, file or
// environment variable reaches it, so a running program trusts only the built-in keys.
void install_trust_document_for_tests(std::optional<std::string> document);

// One trust document: schema version 1, at most 20 keys, each with a unique identity of 1
// to 80 letters, digits, "-" or "_" and a 32-byte Ed25519 key in unpadded base64url.
// Keys keep their document order. Pure.
Result<records::TrustConfiguration> read_trust_configuration(std::string_view text);

}  // namespace tovik::marketplace
