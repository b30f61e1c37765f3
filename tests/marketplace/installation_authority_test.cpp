// The release authority prepared from a worker's stored signed installation, and the
// installation an update check reads with its release verified again.

#include "marketplace/installation_authority.h"
#include "marketplace/installations/installation_for_update.h"

#include <functional>

#include <gtest/gtest.h>

#include "marketplace/lifted_provenance_guards.h"
#include "marketplace/signed_installation_store.h"

namespace tovik::marketplace {
namespace {

// The base supplies db, trust, maker and signed_json. The tests count on it starting with worker
// w1 installed from release rel1 of hosted:pkg1, version 1, and change or add rows from there.
class InstallationAuthorityTest : public testing::SignedInstallationStore {};

TEST_F(InstallationAuthorityTest, TheAuthorityCarriesTheSignedIdentities) {
    // The loader gives an error or an optional: MUST unwraps the first and the star the second,
    // which is empty for a worker without a signed installation.
    records::PreparedAuthority authority = *MUST(load_installation_authority(db, "w1", std::nullopt, trust));
    EXPECT_EQ(authority.worker_id, "w1");
    EXPECT_EQ(authority.package_id, "hosted:pkg1");
    EXPECT_EQ(authority.package_version, 1u);
    EXPECT_EQ(authority.release_id, "rel1");
    EXPECT_EQ(authority.key_id, "test-key");
    // The three digests cover different texts: the payload alone, the whole signed document, and
    // the license. Swapping any two in the loader would fail here.
    EXPECT_EQ(authority.payload_digest, support::sha256_hex(maker.payload));
    EXPECT_EQ(authority.review_digest, support::sha256_hex(signed_json));
    EXPECT_EQ(authority.license_digest, support::sha256_hex(maker.license));
    EXPECT_EQ(authority.origins, std::set<std::string>{"https://example.com"});
    EXPECT_EQ(authority.installed_at, 5000);
    EXPECT_EQ(authority.signed_json, signed_json);
    EXPECT_FALSE(authority.local_review);
    EXPECT_FALSE(authority.bundle_grant);
    auto effective = MUST(load_effective_installation_authority(db, "w1", std::nullopt, trust));
    ASSERT_TRUE(effective);
    // Compared in written form, so a difference in any field the writer puts out shows up without
    // listing the fields again.
    EXPECT_EQ(records::write_prepared_authority(*effective), records::write_prepared_authority(authority));
}

// Having no signed installation is a successful, empty answer and not an error. A missing receipt
// alone does not lead there: the same gap on hosted:pkg1 is refused in the next test.
TEST_F(InstallationAuthorityTest, ALocalLibraryPackageIsNotASignedInstallation) {
    sql("INSERT INTO task_marketplace_packages (id, version, category, name, summary, package_json, created_at, "
        "updated_at) VALUES ('local-pkg', 2, 'Research', 'Mine', 'Mine', '{}', 1, 1)");
    sql("INSERT INTO task_library_installations (worker_id, package_id, package_version, installed_at) "
        "VALUES ('w2', 'local-pkg', 2, 1)");
    // w2 has an installation row but no signed receipt, while "nobody" has no installation at all;
    // both loaders answer with nullopt.
    EXPECT_EQ(MUST(load_installation_authority(db, "w2", std::nullopt, trust)), std::nullopt);
    EXPECT_EQ(MUST(load_active_installation_authority(db, "nobody", trust)), std::nullopt);
}

// Each case makes one change to the valid w1 installation and expects the exact message. Three
// different mismatches share one message, so the case name in the trace is what tells them apart.
TEST_F(InstallationAuthorityTest, StoredRecordsThatDisagreeAreRefused) {
    struct Case {
        const char* name;
        std::function<void(InstallationAuthorityTest&)> arrange;
        const char* message;
    } cases[] = {
        {"receipt removed", [](auto& t) { t.sql("DELETE FROM task_marketplace_signed_receipts"); },
         "This marketplace task is missing its original signed receipt."},
        {"installation without a reviewed digest",
         [](auto& t) { t.sql("UPDATE task_library_installations SET reviewed_digest=NULL"); },
         "This signed task is missing its installation provenance. Restore its original release before running it."},
        {"installation of another payload",
         [](auto& t) { t.sql("UPDATE task_library_installations SET reviewed_digest='0000'"); },
         "This installation no longer matches its signed task, review, or accepted license."},
        {"license accepted for another text",
         [](auto& t) { t.sql("UPDATE task_marketplace_signed_receipts SET accepted_license_digest='0000'"); },
         "This installation no longer matches its signed task, review, or accepted license."},
        {"package text changed",
         [](auto& t) { t.sql("UPDATE task_marketplace_packages SET package_json='{}'"); },
         "This installation no longer matches its signed task, review, or accepted license."},
        {"receipt of another release",
         [](auto& t) {
             // The new receipt comes from the same maker but names pkg2, while its row still
             // belongs to hosted:pkg1. The savepoint restores only the database: maker keeps pkg2
             // afterwards, so a later case that uses maker would start from it.
             t.maker.manifest["packageId"] = "pkg2";
             t.sql("UPDATE task_marketplace_signed_receipts SET signed_json=?1", t.maker.download());
         },
         "The signed task's original release identity changed. Restore its original marketplace receipt."},
        {"saved plans without this run's plan",
         [](auto& t) {
             // The first test loads w1 with no plan version. Adding this binding for pv9 is enough
             // to refuse the same call, because the worker now has a saved plan binding and the
             // run names none.
             t.sql("INSERT INTO marketplace_signed_plan_bindings (plan_version_id, worker_id, package_id, "
                   "package_version, payload_digest, review_digest, license_digest, creator_id) "
                   "VALUES ('pv9', 'w1', 'hosted:pkg1', 1, 'p', 'r', 'l', 'creator1')");
         },
         "This run needs a saved plan from its signed installation."},
    };
    // Executed before the first savepoint, so rolling back a case does not undo it and it holds
    // for the whole table.
    MUST(db.execute_batch(testing::k_lift_provenance_guards));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MUST(db.execute("SAVEPOINT arrange"));
        c.arrange(*this);
        EXPECT_EQ(load_installation_authority(db, "w1", std::nullopt, trust).error(), c.message);
        // ROLLBACK TO undoes the case's changes but leaves the savepoint open; RELEASE then closes
        // it. Without the release, each round would nest another savepoint of the same name.
        MUST(db.execute("ROLLBACK TO arrange"));
        MUST(db.execute("RELEASE arrange"));
    }
}

// Unlike the authority loader, which answers nullopt for a local or unknown worker, this one
// returns an error for both.
TEST_F(InstallationAuthorityTest, AnUpdateCheckReadsOnlyAHostedInstallationWhoseReleaseStillVerifies) {
    InstallationForUpdate loaded = MUST(load_marketplace_installation_for_update(db, "w1", trust));
    EXPECT_EQ(loaded.installation.package_id, "hosted:pkg1");
    // The installation row uses the prefixed id hosted:pkg1, while the signed manifest carries the
    // bare pkg1.
    EXPECT_EQ(loaded.release.manifest.package_id, "pkg1");
    EXPECT_EQ(loaded.release.manifest.digest, support::sha256_hex(maker.payload));
    EXPECT_EQ(loaded.release.manifest.license_digest, support::sha256_hex(maker.license));
    // This is the digest of the whole signed document; manifest.digest above covers only the
    // payload.
    EXPECT_EQ(loaded.release.digest, support::sha256_hex(signed_json));

    sql("INSERT INTO task_marketplace_packages (id, version, category, name, summary, package_json, created_at, "
        "updated_at) VALUES ('local-pkg', 2, 'Research', 'Mine', 'Mine', '{}', 1, 1)");
    sql("INSERT INTO task_library_installations (worker_id, package_id, package_version, installed_at) "
        "VALUES ('w2', 'local-pkg', 2, 1)");
    const char* only_hosted = "Only tasks installed from the shared marketplace can check for creator updates.";
    for (const char* worker : {"w2", "nobody"})
        EXPECT_EQ(load_marketplace_installation_for_update(db, worker, trust).error(), only_hosted) << worker;

    // The key that signed it is no longer trusted: the check believes nothing stored.
    testing::SignedReleaseMaker other;
    // The expected text is taken from the verifier itself, so these checks hold that its error is
    // passed on unchanged, whatever its wording. The stored rows are the same ones that loaded at
    // the top of the test; only the trust argument differs.
    EXPECT_EQ(load_marketplace_installation_for_update(db, "w1", other.trust()).error(),
              verify_signed_release_download(signed_json, other.trust()).error());
    EXPECT_EQ(load_marketplace_installation_for_update(db, "w1", maker.trust(true)).error(),
              verify_signed_release_download(signed_json, maker.trust(true)).error());
}

}  // namespace
}  // namespace tovik::marketplace
