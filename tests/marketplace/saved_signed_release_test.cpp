// Whether a saved library release may still be used: a private release as it stands, a
// downloaded one only while it matches the signed receipt it was imported with.

#include "marketplace/saved_signed_release.h"

#include <gtest/gtest.h>

#include "marketplace/lifted_provenance_guards.h"
#include "marketplace/signed_installation_store.h"

namespace tovik::marketplace {
namespace {

using SavedSignedRelease = testing::SignedInstallationStore;

TEST_F(SavedSignedRelease, APrivateReleaseAndAnUnchangedDownloadPass) {
    sql("INSERT INTO task_marketplace_packages (id, version, category, name, summary, package_json, created_at, "
        "updated_at) VALUES ('pkg', 1, 'Research', 'Watch', 'Reads', '{}', 1, 1)");
    // The private release has no signed receipt and passes without a trust argument, because there
    // is no signature to check.
    EXPECT_TRUE(verify_saved_signed_release(db, "pkg", 1, "{}").has_value());
    EXPECT_TRUE(verify_saved_signed_release(db, "hosted:pkg1", 1, maker.payload, trust).has_value());
}

TEST_F(SavedSignedRelease, AChangedOrUnsignedDownloadIsRefused) {
    struct Case {
        const char* name;
        const char* change;
        const char* refusal;
    };
    // Each change damages one stored fact and leaves the signed payload intact. upper() keeps the
    // value of a hex digest but alters its letters, so the digests are compared as exact text.
    const Case cases[] = {
        {"receipt missing", "DELETE FROM task_marketplace_signed_receipts",
         "This marketplace release is missing its signed receipt."},
        {"no longer a download", "UPDATE task_marketplace_packages SET visibility='private'",
         "This saved signed release changed its distribution identity."},
        {"accepted license differs",
         "UPDATE task_marketplace_signed_receipts SET accepted_license_digest=upper(accepted_license_digest)",
         "This saved release no longer matches its signed content or accepted license."},
        {"review differs", "UPDATE task_marketplace_signed_receipts SET review_digest=upper(review_digest)",
         "This saved release no longer matches its signed content or accepted license."},
    };
    // The guards on these rows are lifted first, so that the changes below can be made at all.
    MUST(db.execute_batch(tovik::marketplace::testing::k_lift_provenance_guards));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case works inside its own savepoint and starts from the intact download.
        MUST(db.execute_batch("SAVEPOINT arranged"));
        MUST(db.execute_batch(c.change));
        auto verified = verify_saved_signed_release(db, "hosted:pkg1", 1, maker.payload, trust);
        ASSERT_FALSE(verified.has_value());
        EXPECT_EQ(verified.error(), c.refusal);
        // ROLLBACK TO undoes the change but leaves the savepoint open, so RELEASE is needed to
        // close it before the next round.
        MUST(db.execute_batch("ROLLBACK TO arranged; RELEASE arranged"));
    }
    // The saved text itself, and a release whose signature no key here trusts.
    EXPECT_EQ(verify_saved_signed_release(db, "hosted:pkg1", 1, maker.payload + " ", trust).error(),
              "This saved release no longer matches its signed content or accepted license.");
    // The payload is the unchanged one that passes with trust; leaving that argument out is enough
    // for a refusal.
    EXPECT_EQ(verify_saved_signed_release(db, "hosted:pkg1", 1, maker.payload).error(),
              "This saved release no longer matches its signed content or accepted license.");
}

}  // namespace
}  // namespace tovik::marketplace
