// Undoing a plan change of a task installed from a signed marketplace release: the release
// the restored plan is bound to must still be stored and verify, the review shows its
// websites and capabilities, the new version keeps that binding, and undoing a move
// between two signed releases moves the installation's binding back.

#include <gtest/gtest.h>

#include "marketplace/library_plan_updates.h"
#include "marketplace/lifted_provenance_guards.h"
#include "marketplace/plan_rollback.h"
#include "marketplace/signed_release_maker.h"
#include "support/crypto.h"
#include "workers/library_release_support.h"

namespace tovik::marketplace {
namespace {

using nlohmann::json;

constexpr const char* k_unavailable = "The signed release needed to restore this plan is unavailable.";

// w1 installed from the signed release hosted:pkg1 at version 1, and a reviewed website
// list for it; the signed releases are stored as an import leaves them.
class SignedUndo : public workers::testing::InstalledTaskStore {
protected:
    marketplace::testing::SignedReleaseMaker maker;
    records::TrustConfiguration trust = maker.trust();

    void SetUp() override {
        InstalledTaskStore::SetUp();
        store_release(1, release_text("Watch deals"));
        sql("INSERT INTO task_library_installations (worker_id, package_id, package_version, reviewed_digest, "
            "installed_at) VALUES ('w1', 'hosted:pkg1', 1, ?1, 1)",
            payload_digest(1));
        sql("INSERT INTO marketplace_website_reviews (id, worker_id, receipt_json) VALUES ('review1', 'w1', '{}')");
        sql("INSERT INTO marketplace_website_review_current (worker_id, review_id) VALUES ('w1', 'review1')");
    }

    // Signs `payload` as version `version` of hosted:pkg1 and stores it with its receipt.
    void store_release(int version, const std::string& payload) {
        maker.payload = payload;
        maker.manifest["version"] = version;
        maker.manifest["releaseId"] = "rel" + std::to_string(version);
        std::string download = maker.download();
        sql("INSERT INTO task_marketplace_packages (id, version, visibility, category, name, summary, author, "
            "package_json, created_at, updated_at) VALUES ('hosted:pkg1', ?1, 'downloaded', 'Research', 'Watch', "
            "'Reads', 'Marketplace creator', ?2, 1, 1)",
            version, payload);
        sql("INSERT INTO task_marketplace_signed_receipts (package_id, package_version, signed_json, review_digest, "
            "accepted_license_digest, imported_at) VALUES ('hosted:pkg1', ?1, ?2, ?3, ?4, 1)",
            version, download, support::sha256_hex(download), support::sha256_hex(maker.license));
    }

    std::string payload_digest(int version) {
        return support::sha256_hex(
            text("SELECT package_json FROM task_marketplace_packages WHERE version=?1", version));
    }

    void bind(const std::string& plan_version, int version) {
        sql("INSERT INTO marketplace_signed_plan_bindings (plan_version_id, worker_id, package_id, package_version, "
            "payload_digest, review_digest, license_digest, creator_id) SELECT ?1, 'w1', package_id, "
            "package_version, ?3, review_digest, accepted_license_digest, 'creator1' FROM "
            "task_marketplace_signed_receipts WHERE package_version=?2",
            plan_version, version, payload_digest(version));
    }

    std::string binding_of(const std::string& plan_version) {
        return text("SELECT package_version||':'||(payload_digest=?2) FROM marketplace_signed_plan_bindings WHERE "
                    "plan_version_id=?1",
                    plan_version, payload_digest(1));
    }
};

TEST_F(SignedUndo, AStoredVerifyingReleaseIsRestoredWithItsScope) {
    bind(first_version, 1);
    bind(draft_version, 1);
    std::string edited = edit();

    PlanRollback rollback = MUST(build_plan_rollback(db, "w1", trust));
    json review = plan_rollback_review(rollback);
    EXPECT_EQ(review["restoredScope"],
              json({{"capabilities", {"website.read"}}, {"websites", {"https://example.com"}}}));

    records::WorkerDetail detail = MUST(undo_plan_change(db, "w1", rollback.digest, trust));
    std::string restored = active_id();
    EXPECT_NE(restored, edited);
    EXPECT_EQ(binding_of(restored), "1:1");
    EXPECT_EQ(number("SELECT COUNT(*) FROM marketplace_website_review_current"), 0);
    EXPECT_EQ(number("SELECT COUNT(*) FROM worker_steps WHERE is_enabled=1"), 3);
}

TEST_F(SignedUndo, AMissingOrAlteredReleaseIsRefused) {
    struct Case {
        const char* name;
        const char* change;
        bool revoked = false;
    };
    const Case cases[] = {
        {"saved text altered", "UPDATE task_marketplace_packages SET package_json=package_json||' '"},
        {"receipt from another download", "UPDATE task_marketplace_signed_receipts SET signed_json="
                                          "replace(signed_json,'\"license\":\"Use','\"license\":\"Now use')"},
        {"review digest altered", "UPDATE task_marketplace_signed_receipts SET review_digest=upper(review_digest)"},
        {"no longer a download", "UPDATE task_marketplace_packages SET visibility='private'"},
        {"signing key revoked", "SELECT 1", true},
    };
    bind(first_version, 1);
    bind(draft_version, 1);
    std::string edited = edit();
    std::string review_digest = MUST(build_plan_rollback(db, "w1", trust)).digest;
    MUST(db.execute_batch(tovik::marketplace::testing::k_lift_provenance_guards));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MUST(db.execute_batch("SAVEPOINT arranged"));
        MUST(db.execute_batch(c.change));
        auto rollback = build_plan_rollback(db, "w1", maker.trust(c.revoked));
        ASSERT_FALSE(rollback.has_value());
        EXPECT_EQ(rollback.error(), k_unavailable);
        MUST(db.execute_batch("ROLLBACK TO arranged; RELEASE arranged"));
    }
    EXPECT_EQ(refused("undo_plan_change", {{"workerId", "w1"}}), k_unavailable);  // built-in keys trust nothing
    EXPECT_EQ(active_id(), edited);
    EXPECT_EQ(MUST(build_plan_rollback(db, "w1", trust)).digest, review_digest);

    // The store keeps a bound release from being deleted; one lost all the same is refused too.
    MUST(db.execute_batch("PRAGMA foreign_keys=OFF; DELETE FROM task_marketplace_signed_receipts; "
                          "DELETE FROM task_marketplace_packages"));
    auto lost = build_plan_rollback(db, "w1", trust);
    ASSERT_FALSE(lost.has_value());
    EXPECT_EQ(lost.error(), k_unavailable);
}

// The plan an installation wrote has no binding of its own: it runs under the installed
// release, which an undo back to it binds again. Without a signed installation to take it
// from, a signed plan cannot go back to an unbound one.
TEST_F(SignedUndo, AnUnboundPlanGoesBackWithTheInstalledRelease) {
    bind(draft_version, 1);
    edit();
    PlanRollback rollback = MUST(build_plan_rollback(db, "w1", trust));
    EXPECT_EQ(plan_rollback_review(rollback)["restoredScope"],
              json({{"capabilities", {"website.read"}}, {"websites", {"https://example.com"}}}));

    MUST(db.execute_batch("SAVEPOINT arranged"));
    MUST(db.execute_batch(tovik::marketplace::testing::k_lift_provenance_guards));
    MUST(db.execute_batch("DELETE FROM task_library_installations"));
    auto uninstalled = build_plan_rollback(db, "w1", trust);
    ASSERT_FALSE(uninstalled.has_value());
    EXPECT_EQ(uninstalled.error(), k_unavailable);
    MUST(db.execute_batch("ROLLBACK TO arranged; RELEASE arranged"));

    MUST(undo_plan_change(db, "w1", rollback.digest, trust));
    EXPECT_EQ(binding_of(active_id()), "1:1");
}

TEST_F(SignedUndo, UndoingAMoveBetweenSignedReleasesRebindsTheEarlierOne) {
    bind(first_version, 1);
    store_release(2, release_text("Watch deals and offers"));
    // The move from 1 to 2 as an adoption leaves it: the new version bound to release 2.
    bind(draft_version, 2);
    std::string adopted = edit();
    MUST(marketplace::record_library_plan_update(db, "w1", adopted,
                                             {"hosted:pkg1", 1, payload_digest(1), 2, payload_digest(2)}));

    PlanRollback rollback = MUST(build_plan_rollback(db, "w1", trust));
    EXPECT_EQ(rollback.library_version, 1);
    MUST(undo_plan_change(db, "w1", rollback.digest, trust));
    std::string restored = active_id();
    EXPECT_EQ(binding_of(restored), "1:1");
    EXPECT_EQ(text("SELECT from_version||':'||to_version||':'||(to_digest=?2) FROM task_library_plan_updates "
                   "WHERE plan_version_id=?1",
                   restored, payload_digest(1)),
              "2:1:1");
    // A hosted installation keeps its row; the binding says which release runs.
    EXPECT_EQ(number("SELECT package_version FROM task_library_installations WHERE worker_id='w1'"), 1);

    MUST(undo_plan_change(db, "w1", std::nullopt, trust));
    EXPECT_EQ(binding_of(active_id()), "2:0");
}

}  // namespace
}  // namespace tovik::marketplace
