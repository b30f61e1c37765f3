// Verification of signed marketplace releases and of the trust document that names the
// keys they must be signed with.

#include "marketplace/signed_release.h"

#include <gtest/gtest.h>

#include "marketplace/signed_release_maker.h"
#include "marketplace/trust_configuration.h"
#include "support/base64.h"
#include "support/crypto.h"

namespace tovik::marketplace {
namespace {

TEST(TrustConfiguration, TheBuiltInDocumentTrustsNoKey) {
    records::TrustConfiguration trust = MUST(load_marketplace_trust_configuration());
    EXPECT_EQ(trust.schema_version, 1u);
    EXPECT_TRUE(trust.keys.empty());
}

TEST(TrustConfiguration, DocumentsAreCheckedBeforeAnyKeyIsUsed) {
    const std::string key = R"({"id":"k1","publicKey":")" + support::encode_base64url(std::string(32, 'k')) +
                            R"(","revoked":false})";
    std::string twenty_one = "[";
    for (int i = 0; i < 21; ++i)
        twenty_one += (i ? ",{\"id\":\"k" : "{\"id\":\"k") + std::to_string(i) + R"(","publicKey":")" +
                      support::encode_base64url(std::string(32, 'k')) + R"(","revoked":false})";
    twenty_one += "]";
    constexpr const char* invalid = "This app’s marketplace trust configuration is invalid.";
    constexpr const char* unsupported = "This app’s marketplace trust configuration is unsupported.";
    constexpr const char* bad_keys = "This app’s marketplace signing keys are invalid.";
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
        if (c.message)
            EXPECT_EQ(read.error(), c.message);
        else
            EXPECT_TRUE(read) << read.error();
    }
}

class SignedReleaseTest : public ::testing::Test {
protected:
    testing::SignedReleaseMaker maker;
};

TEST_F(SignedReleaseTest, AReleaseSignedByATrustedKeyVerifies) {
    VerifiedRelease release = MUST(verify_signed_release_json(maker.download(), maker.trust()));
    EXPECT_EQ(release.verified.manifest.package_id, "pkg1");
    EXPECT_EQ(release.verified.digest, support::sha256_hex(maker.download()));
    ReleaseWorker worker = MUST(signed_release_worker_step_types(release, std::nullopt));
    EXPECT_EQ(worker.origins, std::set<std::string>{"https://example.com"});
    EXPECT_EQ(worker.step_types, std::set<std::string>{"open_page"});
    EXPECT_FALSE(worker.grant);
    EXPECT_EQ(signed_release_worker_step_types(release, "child-1").error(),
              "The signed release does not include this Worker.");
}

TEST_F(SignedReleaseTest, EachRefusalHasItsSentence) {
    struct Case {
        const char* name;
        std::function<std::string(testing::SignedReleaseMaker&)> make;
        bool revoked;
        const char* message;
    } cases[] = {
        {"untrusted key", [](auto& m) { m.manifest["keyId"] = "other"; return m.download(); }, false,
         "This release was signed by a key this Tovik build does not trust. Update Tovik or contact marketplace "
         "support."},
        {"revoked key", [](auto& m) { return m.download(); }, true,
         "This release’s signing key was revoked. Download a newly reviewed version."},
        {"signature of other bytes",
         [](auto& m) {
             nlohmann::json envelope = nlohmann::json::parse(m.download());
             envelope["signature"] = m.sign("something else");
             return envelope.dump();
         },
         false, "The release signature does not match its contents. Download it again from the marketplace."},
        {"payload changed after signing",
         [](auto& m) {
             nlohmann::json envelope = nlohmann::json::parse(m.download());
             envelope["license"] = "Another license.";
             return envelope.dump();
         },
         false, "The task or license changed after this release was signed. Download it again."},
        {"newer app", [](auto& m) { m.manifest["minimumAppVersion"] = "0.2.0"; return m.download(); }, false,
         "Update Tovik to version 0.2.0 or newer before importing this task."},
        {"bad app version", [](auto& m) { m.manifest["minimumAppVersion"] = "1.0"; return m.download(); }, false,
         "The release requires an unsupported app-version format."},
        {"version 0", [](auto& m) { m.manifest["version"] = 0; return m.download(); }, false,
         "This release has invalid version or content identities."},
        {"paid without a test price", [](auto& m) { m.manifest["distribution"] = "stripe_test"; return m.download(); },
         false, "This version of Tovik can import only supported marketplace releases."},
        {"private export", [](auto&) { return std::string(R"({"schemaVersion":1})"); }, false,
         "Choose a signed marketplace download. A private task export is not a signed release."},
        {"policy of another package kind",
         [](auto& m) { m.manifest["policyVersion"] = "tovik-package-repeat-v1"; return m.download(); }, false,
         "This release's policy version does not match its executable actions."},
        {"license with a private path", [](auto& m) { m.license = "See /home/creator/notes.txt"; return m.download(); },
         false, "This release’s license contains a private reference. Ask the creator for a revised release."},
        {"payload that is not a task", [](auto& m) { m.payload = "{}"; return m.download(); }, false,
         "This task requires an unsupported package format."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::SignedReleaseMaker m;
        std::string text = c.make(m);
        EXPECT_EQ(verify_signed_release_json(text, m.trust(c.revoked)).error(), c.message);
    }
}

}  // namespace
}  // namespace tovik::marketplace
