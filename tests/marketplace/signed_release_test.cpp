// Verification of signed marketplace releases: the envelope, the signature by a trusted
// key, the digests and the task inside.

#include "marketplace/signed_release.h"

#include <functional>

#include <gtest/gtest.h>

#include "marketplace/signed_bundle_release.h"
#include "marketplace/signed_release_maker.h"
#include "support/crypto.h"

namespace tovik::marketplace {
namespace {

// GoogleTest builds a new fixture for each test, so each one starts with its own key and an
// unedited manifest, and changes made to `maker` in one test cannot reach another.
class SignedReleaseTest : public ::testing::Test {
protected:
    testing::SignedReleaseMaker maker;
};

TEST_F(SignedReleaseTest, AReleaseSignedByATrustedKeyVerifies) {
    VerifiedRelease release = MUST(verify_signed_release_json(maker.download(), maker.trust()));
    EXPECT_EQ(release.verified.manifest.package_id, "pkg1");
    // The digest identifies the whole download text, not just the payload. Calling `download` a
    // second time gives the same text because Ed25519 signatures are deterministic and the JSON
    // objects are dumped with sorted keys.
    EXPECT_EQ(release.verified.digest, support::sha256_hex(maker.download()));
    // No member id asks for the release's own task. This release is not a bundle, so the result
    // carries no grant, and asking for "child-1" is refused below.
    ReleaseWorker worker = MUST(signed_release_worker_step_types(release, std::nullopt));
    EXPECT_EQ(worker.origins, std::set<std::string>{"https://example.com"});
    EXPECT_EQ(worker.step_types, std::set<std::string>{"open_page"});
    EXPECT_FALSE(worker.grant);
    EXPECT_EQ(signed_release_worker_step_types(release, "child-1").error(),
              "The signed release does not include this Worker.");
}

TEST_F(SignedReleaseTest, EachTaskOfABundleIsHeldToThePolicyTheBundleSignsForIt) {
    // The bundle has to be set up and its policy narrowed before `download`, which signs the
    // manifest as it stands. An edit made later would not be in the signed text.
    testing::signed_bundle(maker);
    // The bundle's own task may do less than the whole release declares.
    maker.manifest["bundle"]["direct"]["capabilities"] = {"worker.call"};
    VerifiedRelease release = MUST(verify_signed_release_json(maker.download(), maker.trust()));

    ReleaseWorker own = MUST(signed_release_worker_step_types(release, std::nullopt));
    // ASSERT rather than EXPECT, because the lines below dereference the optional grant and must
    // not run when it is empty.
    ASSERT_TRUE(own.grant);
    EXPECT_EQ(own.grant->member, std::nullopt);
    EXPECT_EQ(own.grant->capabilities, std::set<std::string>{"worker.call"});
    // The action types follow from the capabilities: with only "worker.call" signed for the
    // bundle's own task, "call_task" is the one action left to it.
    EXPECT_EQ(own.grant->action_types, std::set<std::string>{"call_task"});
    EXPECT_EQ(own.grant->call_origins, own.origins);

    ReleaseWorker child = MUST(signed_release_worker_step_types(release, "child-1"));
    ASSERT_TRUE(child.grant);
    EXPECT_EQ(child.grant->member, "child-1");
    // The child's grant covers exactly the step types found in the child, so it does not inherit
    // "call_task" from the bundle's own task.
    EXPECT_EQ(child.grant->action_types, child.step_types);
    EXPECT_FALSE(child.grant->action_types.contains("call_task"));
    EXPECT_EQ(signed_release_worker_step_types(release, "child-2").error(), "The signed child Worker is missing.");
}

TEST_F(SignedReleaseTest, EachRefusalHasItsSentence) {
    // `make` returns the final download text, so a case can edit the maker before signing or the
    // envelope after it. For example, "untrusted key" sets keyId to "other" while the trust
    // document lists only "test-key", so the lookup finds no key. `revoked` affects only the trust
    // document, never the text.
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
             // This is a genuine signature by the trusted key, but over other bytes. The key
             // lookup therefore succeeds, and the refusal comes from comparing the signature with
             // the manifest.
             envelope["signature"] = m.sign("something else");
             return envelope.dump();
         },
         false, "The release signature does not match its contents. Download it again from the marketplace."},
        {"payload changed after signing",
         [](auto& m) {
             nlohmann::json envelope = nlohmann::json::parse(m.download());
             // The license lies outside the signed manifest, so the signature still verifies. Only
             // the licenseDigest inside the manifest exposes the change.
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
        {"payload nested 100,000 deep",
         [](auto& m) {
             // The payload is replaced before signing, so its digest matches and the refusal has
             // to come from reading the task itself. The brackets are balanced, which leaves the
             // depth of 100,000 arrays as the unusual part of the text.
             m.payload = R"({"plan":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
             return m.download();
         },
         false, "The signed task package is unreadable."},
        {"payload that fails the package check",
         [](auto& m) {
             auto task = nlohmann::json::parse(m.payload);
             // Empties the list that ties the plan's first step to the action "open". That action
             // stays enabled but no plan step shows it any more, and since signing comes
             // afterwards, the signature and digests still match.
             task["plan"]["steps"][0]["workerStepIds"] = nlohmann::json::array();
             m.payload = task.dump();
             return m.download();
         },
         false, "The package contains enabled actions that are not shown in its task plan."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own maker, so edits do not add up from one case to the next. The text
        // and the trust document must come from the same maker: another one would list a different
        // public key under the same "test-key" id, and the signature check would fail first.
        testing::SignedReleaseMaker m;
        std::string text = c.make(m);
        // Messages are compared in full, so a case that is refused for a different reason than the
        // intended one fails too.
        EXPECT_EQ(verify_signed_release_json(text, m.trust(c.revoked)).error(), c.message);
    }
}

}  // namespace
}  // namespace tovik::marketplace
