// Running a signed bundle release, imported through the dispatcher: the parent's run
// carries the policy the bundle signs for its own task and may call only the exact child
// version that was installed with that release; the child, called or started on its own,
// runs under the policy the release signs for its member, and never beyond it.

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "marketplace/installations/installation_for_update.h"
#include "marketplace/signed_bundle_release.h"
#include "marketplace/trust_configuration.h"
#include "run_test_support.h"
#include "support/crypto.h"

namespace tovik::runs {
namespace {

using nlohmann::json;

// Imports a signed bundle through the dispatcher, then runs its parent and child tasks and checks
// the authority stored with each run. SetUp must make the signing key trusted before the import,
// and it leaves the two worker ids that the tests share in parent and child. The refusal tests
// change the installed rows directly with SQL, start a task and expect an exact error with no run
// and no authority written. The trust document is set through a free function and not held by the
// fixture, so TearDown clears it.
class SignedBundleStart : public testing::RunStore {
protected:
    marketplace::testing::SignedReleaseMaker maker;
    std::string parent;
    std::string child;

    void SetUp() override {
        RunStore::SetUp();
        const records::TrustKey key = maker.trust().keys.front();
        marketplace::install_trust_document_for_tests(
            json{{"schemaVersion", 1}, {"keys", {{{"id", key.id}, {"publicKey", key.public_key}, {"revoked", false}}}}}
                .dump());
        // The same string is sent as the download and hashed for reviewedDigest, so the digest
        // matches the exact bytes being imported.
        std::string download = marketplace::testing::signed_bundle(maker);
        workers::testing::Answer imported =
            call_with_app("import_signed_marketplace_download",
                          json{{"signedJson", download},
                               {"reviewedDigest", support::sha256_hex(download)},
                               {"acceptedLicenseDigest", support::sha256_hex(maker.license)}}
                              .dump());
        // A fatal check, because the next line reads the worker id out of the answer, which a
        // refused import would not supply. A fatal failure in SetUp also keeps the test body from
        // running.
        ASSERT_TRUE(imported.ok) << imported.error;
        parent = imported.value["detail"]["worker"]["id"].get<std::string>();
        // The child's id is looked up through the membership row keyed by the parent, so parent
        // has to be set first.
        child = text("SELECT child_task FROM marketplace_signed_bundle_members WHERE parent_worker_id=?1", parent);
    }

    void TearDown() override {
        marketplace::install_trust_document_for_tests(std::nullopt);
        RunStore::TearDown();
    }

    // Points the parent's call, in its applied plan and in its action, at `version`.
    void call_version(const std::string& version) {
        // The call's target is held twice, in the active plan version and in the call_task step,
        // and both are moved together so that the plan and its action still agree. The plan path
        // assumes that the call is the parent's first step.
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
    // Joining a NULL error_summary to a space gives NULL, which COALESCE turns into an empty
    // string. So "completed" alone means there was no error, and a failed run would show its
    // message in the test output.
    EXPECT_EQ(text("SELECT status||COALESCE(' '||error_summary,'') FROM worker_runs WHERE worker_id=?1", parent), "completed");
    // Leaving out the parent's rows leaves the run that the call made for the child, marked
    // call_task and not live.
    EXPECT_EQ(rows("SELECT status||' '||execution_mode AS line FROM worker_runs WHERE worker_id<>'" + parent + "'"),
              "completed call_task");
    // The frozen release names no member (the bundle's own task) and grants its own actions.
    json grant = json::parse(text("SELECT json_extract(authority_json,'$.release.bundleGrant') FROM "
                                  "marketplace_run_authorities WHERE worker_id=?1",
                                  parent));
    EXPECT_EQ(grant["member"], nullptr);
    EXPECT_EQ(grant["actionTypes"], json::array({"call_task"}));
    EXPECT_TRUE(grant["capabilities"].is_array() && !grant["capabilities"].empty());
    // The called child's run is held to its own member's grant as well.
    EXPECT_EQ(text("SELECT json_extract(authority_json,'$.release.bundleGrant.member') FROM "
                   "marketplace_run_authorities WHERE worker_id=?1",
                   child),
              "child-1");
}

TEST_F(SignedBundleStart, TheChildStartedAloneRunsUnderItsMembersSignedGrant) {
    run_live_to_end(child);
    // Started directly, the same child runs in live mode, and this is the only run in the table,
    // so the parent was not involved.
    EXPECT_EQ(rows("SELECT status||' '||execution_mode AS line FROM worker_runs"), "completed live");
    json release = json::parse(text("SELECT json_extract(authority_json,'$.release') FROM marketplace_run_authorities "
                                    "WHERE worker_id=?1",
                                    child));
    EXPECT_EQ(release["workerId"], child);
    // The child's authority names the child as its worker, but its package is compared with the
    // one on the parent's installation row.
    EXPECT_EQ(release["packageId"], text("SELECT package_id FROM task_library_installations WHERE worker_id=?1", parent));
    EXPECT_EQ(release["bundleGrant"]["member"], "child-1");
    EXPECT_EQ(release["bundleGrant"]["actionTypes"], json::array({"create_items", "limit_items"}));
    // The child's release allows no websites at all, which is why the WebsiteOutsideTheGrant case
    // below needs just one URL to be refused.
    EXPECT_EQ(release["origins"], json::array());
}

TEST_F(SignedBundleStart, OnlyTheParentChecksForCreatorUpdates) {
    records::TrustConfiguration trust = MUST(marketplace::load_marketplace_trust_configuration());
    EXPECT_TRUE(marketplace::load_marketplace_installation_for_update(db, parent, trust));
    // The child belongs to the same signed release and the trust configuration is the same, so the
    // refusal comes from which worker is asked about.
    auto child_update = marketplace::load_marketplace_installation_for_update(db, child, trust);
    ASSERT_FALSE(child_update);
    EXPECT_EQ(child_update.error(), "Only tasks installed from the shared marketplace can check for creator updates.");
}

// Each statement is run with "{child}" and "{parent}" replaced by those workers' ids.
struct AloneCase {
    // Becomes the suffix of the generated test name, so it may hold only letters, digits and
    // underscores and must differ between cases.
    const char* name;
    std::vector<std::string> statements;
    const char* message;
};

class SignedBundleChildAlone : public SignedBundleStart, public ::testing::WithParamInterface<AloneCase> {
protected:
    // Takes its own copy of the statement and replaces each placeholder until find reports none
    // left. The ids go in with their quotes, so statements write worker_id={child} without any.
    // Each search restarts at the beginning, which ends only because the inserted id does not
    // itself contain the placeholder.
    void arrange(std::string statement) {
        for (const auto& [name, id] : {std::pair<std::string, std::string>{"{child}", child}, {"{parent}", parent}})
            for (size_t at = statement.find(name); at != std::string::npos; at = statement.find(name))
                statement.replace(at, name.size(), "'" + id + "'");
        sql(statement);
    }
};

TEST_P(SignedBundleChildAlone, IsRefusedBeyondItsMembersGrant) {
    for (const std::string& statement : GetParam().statements)
        arrange(statement);
    workers::testing::Answer started = call_with_app("start_live_worker", json{{"id", child}}.dump());
    EXPECT_FALSE(started.ok);
    EXPECT_EQ(started.error, GetParam().message);
    // SetUp imports the bundle but starts nothing, so a zero here shows that the refused start
    // left no run behind, not even a failed one.
    EXPECT_EQ(number("SELECT COUNT(*) FROM worker_runs"), 0);
    EXPECT_EQ(number("SELECT COUNT(*) FROM marketplace_run_authorities"), 0);
}

// The first two cases change the stored step and the active plan alike, so the refusal is about
// the signed grant and not about a mismatch between the two. The third drops the trigger on the
// membership table before renaming the member to one the release does not sign. The last copies
// the parent's installation row for the child, which then has both an installation and a
// membership.
INSTANTIATE_TEST_SUITE_P(
    Cases, SignedBundleChildAlone,
    ::testing::Values(
        // The plan's second step and its action become a sort, which the member's grant leaves out.
        AloneCase{"ActionOutsideTheGrant",
                  {"UPDATE worker_steps SET step_type='sort_items',config_json='{\"field\":\"name\"}' "
                   "WHERE worker_id={child} AND step_type='limit_items'",
                   "UPDATE responsibility_plan_versions SET plan_json=json_set(plan_json,'$.steps[1].displayType',"
                   "'sort_items','$.steps[1].configuration',json('{\"field\":\"name\"}')) "
                   "WHERE worker_id={child} AND status='active'"},
                  "This Worker’s signed release does not permit sort_items. Review its original actions before "
                  "running it."},
        // The plan's first step and its action reach a website the member was not signed for.
        AloneCase{"WebsiteOutsideTheGrant",
                  {"UPDATE worker_steps SET config_json=json_set(config_json,'$.url','https://example.com/') "
                   "WHERE worker_id={child} AND step_type='create_items'",
                   "UPDATE responsibility_plan_versions SET plan_json=json_set(plan_json,'$.steps[0].configuration"
                   ".url','https://example.com/') WHERE worker_id={child} AND status='active'"},
                  "This page is outside this task's allowed websites. Review its website permissions before "
                  "continuing."},
        AloneCase{"MemberTheReleaseDoesNotSign",
                  {"DROP TRIGGER signed_bundle_member_immutable",
                   "UPDATE marketplace_signed_bundle_members SET member_id='child-2'"},
                  "The signed child Worker is missing."},
        AloneCase{"AnInstallationBesideItsMembership",
                  {"INSERT INTO task_library_installations (worker_id, package_id, package_version, reviewed_digest, "
                   "installed_at) SELECT {child}, package_id, package_version, reviewed_digest, installed_at "
                   "FROM task_library_installations WHERE worker_id={parent}"},
                  "This Worker has conflicting installation records."}),
    [](const ::testing::TestParamInfo<AloneCase>& info) { return std::string(info.param.name); });

TEST_F(SignedBundleStart, ACallToAnotherVersionOfTheChildIsRefusedBeforeAnyRun) {
    // Another version of the same child, with the same text, as a later publication would add.
    const std::string installed =
        text("SELECT child_version FROM marketplace_signed_bundle_members WHERE parent_worker_id=?1", parent);
    // Digest and snapshot are copied unchanged and only the id, number and time differ, for
    // example version 1 becoming version 2. Identical content is therefore not enough: the call
    // has to name the installed version's id.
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
    // The extra version is still in the table at this point, so its mere presence does not block
    // the parent; only pointing the call at it did.
    run_live_to_end(parent);
    EXPECT_EQ(text("SELECT status||COALESCE(' '||error_summary,'') FROM worker_runs WHERE worker_id=?1", parent), "completed");
}

}  // namespace
}  // namespace tovik::runs
