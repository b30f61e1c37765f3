// Running the parent of a signed bundle release, imported through the dispatcher: its run
// carries the policy the bundle signs for its own task, and it may call only the exact
// child version that was installed with that release.

#include <gtest/gtest.h>

#include "marketplace/signed_bundle_release.h"
#include "marketplace/trust_configuration.h"
#include "run_test_support.h"
#include "support/crypto.h"

namespace tovik::runs {
namespace {

using nlohmann::json;

class SignedBundleStart : public testing::RunStore {
protected:
    marketplace::testing::SignedReleaseMaker maker;
    std::string parent;

    void SetUp() override {
        RunStore::SetUp();
        const records::TrustKey key = maker.trust().keys.front();
        marketplace::install_trust_document_for_tests(
            json{{"schemaVersion", 1}, {"keys", {{{"id", key.id}, {"publicKey", key.public_key}, {"revoked", false}}}}}
                .dump());
        std::string download = marketplace::testing::signed_bundle(maker);
        workers::testing::Answer imported =
            call_with_app("import_signed_marketplace_download",
                          json{{"signedJson", download},
                               {"reviewedDigest", support::sha256_hex(download)},
                               {"acceptedLicenseDigest", support::sha256_hex(maker.license)}}
                              .dump());
        ASSERT_TRUE(imported.ok) << imported.error;
        parent = imported.value["detail"]["worker"]["id"].get<std::string>();
    }

    void TearDown() override {
        marketplace::install_trust_document_for_tests(std::nullopt);
        RunStore::TearDown();
    }

    // Points the parent's call, in its applied plan and in its action, at `version`.
    void call_version(const std::string& version) {
        sql("UPDATE responsibility_plan_versions SET plan_json=json_set(plan_json,'$.steps[0].configuration.target."
            "versionId',?1) WHERE worker_id=?2 AND status='active'",
            version, parent);
        sql("UPDATE worker_steps SET config_json=json_set(config_json,'$.target.versionId',?1) WHERE worker_id=?2 AND "
            "step_type='call_task'",
            version, parent);
    }
};

TEST_F(SignedBundleStart, TheParentRunsUnderItsSignedPolicyAndCallsTheInstalledChild) {
    run_live_to_end(parent);
    EXPECT_EQ(text("SELECT status||COALESCE(' '||error_summary,'') FROM worker_runs WHERE worker_id=?1", parent), "completed");
    EXPECT_EQ(rows("SELECT status||' '||execution_mode AS line FROM worker_runs WHERE worker_id<>'" + parent + "'"),
              "completed call_task");
    // The frozen release names no member (the bundle's own task) and grants its own actions.
    json grant = json::parse(text("SELECT json_extract(authority_json,'$.release.bundleGrant') FROM "
                                  "marketplace_run_authorities WHERE worker_id=?1",
                                  parent));
    EXPECT_EQ(grant["member"], nullptr);
    EXPECT_EQ(grant["actionTypes"], json::array({"call_task"}));
    EXPECT_TRUE(grant["capabilities"].is_array() && !grant["capabilities"].empty());
}

TEST_F(SignedBundleStart, ACallToAnotherVersionOfTheChildIsRefusedBeforeAnyRun) {
    // Another version of the same child, with the same text, as a later publication would add.
    const std::string installed =
        text("SELECT child_version FROM marketplace_signed_bundle_members WHERE parent_worker_id=?1", parent);
    sql("INSERT INTO task_callable_versions (id, task_id, version_number, digest, snapshot_json, created_at) "
        "SELECT 'another-version', task_id, version_number + 1, digest, snapshot_json, created_at + 1 "
        "FROM task_callable_versions WHERE id=?1",
        installed);
    call_version("another-version");
    workers::testing::Answer started = call_with_app("start_live_worker", json{{"id", parent}}.dump());
    EXPECT_FALSE(started.ok);
    EXPECT_EQ(started.error, "This parent can call only the exact child versions installed with its signed release.");
    EXPECT_EQ(number("SELECT COUNT(*) FROM worker_runs"), 0);
    EXPECT_EQ(number("SELECT COUNT(*) FROM marketplace_run_authorities"), 0);

    // Back on the installed version, the parent runs again.
    call_version(installed);
    run_live_to_end(parent);
    EXPECT_EQ(text("SELECT status||COALESCE(' '||error_summary,'') FROM worker_runs WHERE worker_id=?1", parent), "completed");
}

}  // namespace
}  // namespace tovik::runs
