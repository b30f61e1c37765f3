#include "marketplace/trust_configuration.h"

#include <optional>
#include <set>
#include <string>

#include "marketplace/release_identities.h"
#include "records/engine/json_forms.h"
#include "support/base64.h"
#include "support/crypto.h"
#include "support/installed.h"

namespace tovik::marketplace {
namespace {

// This build trusts no signing key, so no signed release verifies against it.
constexpr std::string_view k_built_in_document = "{\n  \"schemaVersion\": 1,\n  \"keys\": []\n}\n";

support::Installed<std::optional<std::string>> g_test_document;

}  // namespace

Result<records::TrustConfiguration> load_marketplace_trust_configuration() {
    if (std::optional<std::string> document = g_test_document.get())
        return read_trust_configuration(*document);
    // The built-in document never changes: it is read once, and each step of a run that
    // looks at its authority copies what was read.
    static const Result<records::TrustConfiguration> built_in = read_trust_configuration(k_built_in_document);
    return built_in;
}

void install_trust_document_for_tests(std::optional<std::string> document) {
    g_test_document.install(std::move(document));
}

Result<records::TrustConfiguration> read_trust_configuration(std::string_view text) {
    auto configuration = records::read_from_text<records::TrustConfiguration>(text);
    if (!configuration)
        return fail("This app’s marketplace trust configuration is invalid.");
    if (configuration->schema_version != 1 || configuration->keys.size() > 20)
        return fail("This app’s marketplace trust configuration is unsupported.");
    std::set<std::string> seen;
    for (const records::TrustKey& key : configuration->keys) {
        auto public_key = support::decode_base64url(key.public_key);
        if (!is_release_identity(key.id) || !seen.insert(key.id).second || !public_key ||
            public_key->size() != support::k_ed25519_public_key_size)
            return fail("This app’s marketplace signing keys are invalid.");
    }
    return std::move(*configuration);
}

}  // namespace tovik::marketplace
