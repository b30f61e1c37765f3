// The trust document that names the keys signed releases must be signed with.

#include "marketplace/trust_configuration.h"

#include <gtest/gtest.h>

#include "support/base64.h"

namespace tovik::marketplace {
namespace {

// Relies on no test document being installed, so a test that installs one has to clear it again.
TEST(TrustConfiguration, TheBuiltInDocumentTrustsNoKey) {
    records::TrustConfiguration trust = MUST(load_marketplace_trust_configuration());
    EXPECT_EQ(trust.schema_version, 1u);
    EXPECT_TRUE(trust.keys.empty());
}

TEST(TrustConfiguration, ADocumentATestInstallsPassesTheSameChecksUntilItIsCleared) {
    // Thirty-two bytes become 43 base64url characters without padding.
    const std::string key = support::encode_base64url(std::string(32, 'k'));
    install_trust_document_for_tests(R"({"schemaVersion":1,"keys":[{"id":"k1","publicKey":")" + key +
                                     R"(","revoked":false}]})");
    records::TrustConfiguration trust = MUST(load_marketplace_trust_configuration());
    ASSERT_EQ(trust.keys.size(), 1u);
    EXPECT_EQ(trust.keys.front().id, "k1");
    // The space in the identity is the only change. The error is seen when the document is loaded,
    // not when it is installed.
    install_trust_document_for_tests(R"({"schemaVersion":1,"keys":[{"id":"k 1","publicKey":")" + key +
                                     R"(","revoked":false}]})");
    EXPECT_EQ(load_marketplace_trust_configuration().error(), "This app’s marketplace signing keys are invalid.");
    // Clearing brings back the built-in document, whose key list is empty.
    install_trust_document_for_tests(std::nullopt);
    EXPECT_TRUE(MUST(load_marketplace_trust_configuration()).keys.empty());
}

TEST(TrustConfiguration, DocumentsAreCheckedBeforeAnyKeyIsUsed) {
    const std::string key = R"({"id":"k1","publicKey":")" + support::encode_base64url(std::string(32, 'k')) +
                            R"(","revoked":false})";
    // Identities k0 to k20 are all different and each key is well formed, which leaves the count
    // as the reason to refuse the list.
    std::string twenty_one = "[";
    for (int i = 0; i < 21; ++i)
        twenty_one += (i ? ",{\"id\":\"k" : "{\"id\":\"k") + std::to_string(i) + R"(","publicKey":")" +
                      support::encode_base64url(std::string(32, 'k')) + R"(","revoked":false})";
    twenty_one += "]";
    constexpr const char* invalid = "This app’s marketplace trust configuration is invalid.";
    constexpr const char* unsupported = "This app’s marketplace trust configuration is unsupported.";
    constexpr const char* bad_keys = "This app’s marketplace signing keys are invalid.";
    // The expected message tells which kind of check refused the document: its shape and types,
    // its schema version or number of keys, or the keys themselves. The padded key is standard
    // base64 of 32 bytes, 44 characters ending in one "=", where the accepted form has 43. The
    // array form gives the same values by position instead of by name.
    struct Case {
        const char* name;
        std::string text;
        const char* message;  // nullptr: accepted
    } cases[] = {
        {"one key", R"({"schemaVersion":1,"keys":[)" + key + "]}", nullptr},
        {"array form", "[1,[" + key + "]]", nullptr},
        {"schema 2", R"({"schemaVersion":2,"keys":[]})", unsupported},
        {"schema as text", R"({"schemaVersion":"1","keys":[]})", invalid},
        {"21 keys", R"({"schemaVersion":1,"keys":)" + twenty_one + "}", unsupported},
        {"key without revoked", R"({"schemaVersion":1,"keys":[{"id":"k","publicKey":"AA"}]})", invalid},
        {"repeated identity", R"({"schemaVersion":1,"keys":[)" + key + "," + key + "]}", bad_keys},
        {"padded key",
         R"({"schemaVersion":1,"keys":[{"id":"k","publicKey":")" + support::encode_base64(std::string(32, 'k')) +
             R"(","revoked":false}]})",
         bad_keys},
        {"identity with a dot",
         R"({"schemaVersion":1,"keys":[{"id":"k.1","publicKey":")" + support::encode_base64url(std::string(32, 'k')) +
             R"(","revoked":false}]})",
         bad_keys},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = read_trust_configuration(c.text);
        // The streamed error() is evaluated only when the expectation fails, so an accepted
        // document does not have its error read.
        if (c.message)
            EXPECT_EQ(read.error(), c.message);
        else
            EXPECT_TRUE(read) << read.error();
    }
}

}  // namespace
}  // namespace tovik::marketplace
