// The authority of a signed marketplace run: frozen once from the worker's installation,
// loaded and verified again, and refused when its stored row or snapshots do not hold.

#include "marketplace/run_authority.h"

#include <gtest/gtest.h>

#include "marketplace/frozen_run_authority.h"
#include "marketplace/installation_authority.h"
#include "marketplace/signed_installation_store.h"
#include "records/engine/json_forms.h"
#include "support/crypto.h"

namespace tovik::marketplace {
namespace {

using testing::k_plan_snapshot;

// Worker w1 has the signed installation and r1 is its run; w2 and r2 stand for an ordinary task
// without one. The tests pass their own trusted keys where a function accepts them, because the
// built-in keys do not cover the test signer.
class RunAuthorityTest : public testing::SignedInstallationStore {
protected:
    // Reads the installation anew on each call and verifies it with the test keys. Callers that
    // dereference the result rely on w1 being installed.
    std::optional<records::PreparedAuthority> installed() {
        return MUST(load_installation_authority(db, "w1", std::nullopt, trust));
    }

    // Returns the Result unopened, so a test can look at either the authority or the refusal.
    Result<std::optional<RunAuthority>> freeze(const std::string& run) {
        return freeze_or_confirm_run_authority(db, run, installed(), trust, FreezeMode::run_creation);
    }

    // Stores a row for r1 as a writer other than the freezing code would.
    void store_row(const std::string& authority_json, const std::string& authority_id) {
        // The id is stored as given, not computed from the text, so a caller can store a pair that
        // does not match. The SQL binds the id first, the reverse of this function's parameter
        // order.
        sql("INSERT INTO marketplace_run_authorities (run_id, worker_id, authority_id, authority_json, created_at) "
            "VALUES ('r1', 'w1', ?1, ?2, 1)",
            authority_id, authority_json);
    }

    // Builds a record that loads without complaint for r1, so a test can spoil one field and know
    // what caused the refusal. Layout 1 is the form without a local website review.
    records::FrozenAuthority frozen_for_r1() {
        records::FrozenAuthority frozen;
        frozen.schema_version = 1;
        frozen.run_id = "r1";
        frozen.plan_digest = support::sha256_hex(k_plan_snapshot);
        frozen.captured_at = 7;
        frozen.release = *installed();
        return frozen;
    }
};

// The absence of an authority is a normal result here, not an error, through each of these five
// entry points.
TEST_F(RunAuthorityTest, ARunOfAnOrdinaryTaskHasNoAuthorityAndNothingIsWritten) {
    EXPECT_EQ(MUST(load_or_freeze_marketplace_run_authority(db, "r2")), std::nullopt);
    EXPECT_EQ(MUST(check_signed_run_website_permission(db, "r2")), std::nullopt);
    EXPECT_EQ(MUST(freeze_run_marketplace_authority(db, "r2", std::nullopt)), std::nullopt);
    EXPECT_EQ(MUST(load_worker_marketplace_authority(db, "w2")), std::nullopt);
    EXPECT_EQ(MUST(freeze_or_confirm_run_authority(db, "r2", std::nullopt, trust, FreezeMode::plain)), std::nullopt);
    // Appending an empty string turns the count into text, the form in which the result is
    // compared.
    EXPECT_EQ(text("SELECT COUNT(*) || '' FROM marketplace_run_authorities"), "0");
}

TEST_F(RunAuthorityTest, ASignedRunIsFrozenOnceAndVerifiedWhenLoaded) {
    RunAuthority frozen = *MUST(freeze("r1"));
    EXPECT_EQ(frozen.allowed_origins, std::set<std::string>{"https://example.com"});
    // Two digests with different subjects: this one covers the signed payload, while
    // release_digest below covers the prepared authority written as text.
    EXPECT_EQ(frozen.payload_digest, support::sha256_hex(maker.payload));
    EXPECT_EQ(frozen.release_digest, support::sha256_hex(records::write_prepared_authority(*installed())));

    std::string stored = text("SELECT authority_json FROM marketplace_run_authorities WHERE run_id='r1'");
    EXPECT_EQ(stored, records::write_frozen_authority_json(frozen.frozen));
    // The id is the SHA-256 of the stored text, so a later change to a single byte of the row can
    // be noticed.
    EXPECT_EQ(text("SELECT authority_id FROM marketplace_run_authorities"), support::sha256_hex(stored));
    EXPECT_EQ(frozen.authority_id, support::sha256_hex(stored));
    EXPECT_EQ(frozen.frozen.schema_version, 1u);
    EXPECT_EQ(frozen.frozen.plan_digest, support::sha256_hex(k_plan_snapshot));

    // Confirming again keeps the one row; loading verifies it.
    EXPECT_EQ(MUST(freeze("r1"))->authority_id, frozen.authority_id);
    // Freezing again confirmed the existing row and did not add a second one.
    EXPECT_EQ(text("SELECT COUNT(*) || '' FROM marketplace_run_authorities"), "1");
    auto loaded = MUST(load_frozen_run_authority(db, "r1", trust));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->authority_id, frozen.authority_id);
    // The website check reads the same frozen row, so it allows the same origins as the full
    // authority.
    EXPECT_EQ(MUST(load_run_website_authority(db, "r1", trust))->allowed_origins, frozen.allowed_origins);

    // An existing run may not drop its authority, nor take another release's.
    EXPECT_EQ(freeze_or_confirm_run_authority(db, "r1", std::nullopt, trust, FreezeMode::plain).error(),
              "The installed release changed during run preparation. Review its original permissions again.");
}

TEST_F(RunAuthorityTest, AnOlderSignedRunIsRefusedForWebsitesUntilFrozen) {
    // r1 belongs to a signed worker but has no stored row yet. Website access is refused in that
    // state; loading does not freeze the run on the way.
    EXPECT_EQ(load_run_website_authority(db, "r1", trust).error(),
              "This older signed run has no frozen website permissions. Review and retry or continue it to "
              "revalidate its original release.");
    // This build trusts no key, so the signed run cannot be frozen with the built-in keys.
    EXPECT_EQ(load_or_freeze_marketplace_run_authority(db, "r1").error(),
              "This release was signed by a key this Tovik build does not trust. Update Tovik or contact "
              "marketplace support.");
    // Freezing with the installation and the test keys passed in stores the row, after which the
    // same website call succeeds.
    ASSERT_TRUE(MUST(freeze_or_confirm_run_authority(db, "r1", installed(), trust, FreezeMode::plain)));
    EXPECT_TRUE(MUST(load_run_website_authority(db, "r1", trust)));
}

TEST_F(RunAuthorityTest, AFreezeThatFindsAnActionOutsideTheReleaseWritesNothing) {
    // The host starts with the allowed example.com but is another site. A comparison by text
    // prefix would let it through, so the origin has to match as a whole.
    add_step_run("r1", 1, "open_page", R"({"url":"https://example.com.evil.example/"})");
    EXPECT_EQ(freeze("r1").error(),
              "This page is outside this task's allowed websites. Review its website permissions before continuing.");
    // The refusal leaves no row behind, so the run is not left with an authority that its own
    // steps break.
    EXPECT_EQ(text("SELECT COUNT(*) || '' FROM marketplace_run_authorities"), "0");
}

TEST_F(RunAuthorityTest, AStoredRowThatDoesNotHoldIsRefused) {
    std::string good = records::write_frozen_authority_json(frozen_for_r1());
    // This record and the next two differ from the good one in a single field and are stored with
    // a fresh checksum. They pass the checksum test and must be caught by the identity check.
    records::FrozenAuthority other_run = frozen_for_r1();
    other_run.run_id = "r2";
    records::FrozenAuthority other_plan = frozen_for_r1();
    other_plan.plan_digest = support::sha256_hex("{}");
    records::FrozenAuthority wrong_layout = frozen_for_r1();
    wrong_layout.schema_version = 3;
    std::string tampered = good;
    tampered.replace(tampered.find("https://example.com"), 19, "https://example.org");
    // Trailing spaces keep the JSON readable and the checksum below is computed over them, so only
    // the size can be the reason for the refusal.
    std::string oversized = good + std::string(k_largest_authority_text, ' ');

    struct Case {
        const char* name;
        std::string json;
        std::string id;
        const char* message;
    } cases[] = {
        {"tampered text", tampered, support::sha256_hex(good), "The frozen marketplace authority checksum is invalid."},
        {"oversized text", oversized, support::sha256_hex(oversized),
         "The frozen marketplace authority checksum is invalid."},
        {"not json", "not json", support::sha256_hex("not json"), "The frozen marketplace authority is unreadable."},
        {"another run", records::write_frozen_authority_json(other_run),
         support::sha256_hex(records::write_frozen_authority_json(other_run)),
         "The run no longer matches its frozen marketplace task and plan identity."},
        {"another plan", records::write_frozen_authority_json(other_plan),
         support::sha256_hex(records::write_frozen_authority_json(other_plan)),
         "The run no longer matches its frozen marketplace task and plan identity."},
        {"unknown layout", records::write_frozen_authority_json(wrong_layout),
         support::sha256_hex(records::write_frozen_authority_json(wrong_layout)),
         "The run no longer matches its frozen marketplace task and plan identity."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The run is made anew for each case, with its step, so a case does not meet the row
        // stored by the one before.
        sql("DELETE FROM worker_runs WHERE id='r1'");
        add_run("r1", "w1");
        add_step_run("r1", 0, "open_page", R"({"url":"https://example.com/prices"})");
        store_row(c.json, c.id);
        EXPECT_EQ(load_frozen_run_authority(db, "r1", trust).error(), c.message);
        // This call uses the built-in keys, which do not trust the signer. Getting the same
        // message and not the one about the key shows that the stored row is judged before its
        // signature.
        EXPECT_EQ(load_or_freeze_marketplace_run_authority(db, "r1").error(), c.message);
    }
}

TEST_F(RunAuthorityTest, AStoredRowIsVerifiedAgainstItsSignedRelease) {
    std::string good = records::write_frozen_authority_json(frozen_for_r1());
    store_row(good, support::sha256_hex(good));
    ASSERT_TRUE(MUST(load_frozen_run_authority(db, "r1", trust)));
    // The same row loaded a moment ago. Trust is checked at each load and not only when freezing,
    // so a key revoked later stops a run that is already frozen.
    EXPECT_EQ(load_frozen_run_authority(db, "r1", maker.trust(true)).error(),
              "This release’s signing key was revoked. Download a newly reviewed version.");

    records::FrozenAuthority widened = frozen_for_r1();
    // The checksum is taken after this change and is therefore correct. What fails is the
    // comparison with the signed release, which does not list the added origin.
    widened.release.origins.insert("https://more.example.com");
    std::string text = records::write_frozen_authority_json(widened);
    sql("DELETE FROM worker_runs WHERE id='r1'");
    add_run("r1", "w1");
    store_row(text, support::sha256_hex(text));
    EXPECT_EQ(load_frozen_run_authority(db, "r1", trust).error(),
              "The frozen marketplace authority no longer matches its original signed release.");
}

TEST_F(RunAuthorityTest, TheLocalWebsiteReviewWidensTheRunOfItsOwnPlanOnly) {
    records::LocalReview review;
    review.id = "rev1";
    review.worker_id = "w1";
    // The review names its release by the digest of the signed payload, the value RunAuthority
    // calls payload_digest and not its release_digest.
    review.release_digest = support::sha256_hex(maker.payload);
    review.plan_version_id = "pv1";
    review.definition_digest = "definition";
    review.additional_origins = {"https://more.example.com"};
    review.reviewed_at = 9;
    sql("INSERT INTO marketplace_website_reviews (id, worker_id, receipt_json) VALUES ('rev1', 'w1', ?1)",
        records::write_text(review));
    // A review counts through this pointer row, which names the current one for the worker; the
    // table above holds the receipts.
    sql("INSERT INTO marketplace_website_review_current (worker_id, review_id) VALUES ('w1', 'rev1')");
    // r3 is created for pv1, the plan version the review names. Its step opens an origin that only
    // the review allows, so the freeze below could not succeed without it.
    add_run("r3", "w1", "pv1");
    add_step_run("r3", 0, "open_page", R"({"url":"https://more.example.com/list"})");

    RunAuthority frozen = *MUST(freeze("r3"));
    // Layout 2 marks a frozen authority that includes a local review; the runs above without one
    // have layout 1.
    EXPECT_EQ(frozen.frozen.schema_version, 2u);
    // The allowed set is the union of the release's own origin and the one added by the review.
    EXPECT_EQ(frozen.allowed_origins, (std::set<std::string>{"https://example.com", "https://more.example.com"}));
    EXPECT_TRUE(MUST(load_frozen_run_authority(db, "r3", trust)));

    // r1 has the same worker but another plan. It is refused outright, not frozen with the
    // release's origins alone.
    EXPECT_EQ(freeze("r1").error(),
              "This pinned workflow cannot use website permissions reviewed for another saved plan. Review and "
              "publish its current definition before calling it.");

    review.additional_origins.insert("https://third.example.com");
    // The trigger keeps saved receipts from being changed. The test removes it to reach a state
    // the database would otherwise prevent.
    sql("DROP TRIGGER marketplace_website_review_immutable");
    // The update needs no WHERE because the table holds only rev1. r3's frozen row stays as it
    // was, so the two no longer agree.
    sql("UPDATE marketplace_website_reviews SET receipt_json=?1", records::write_text(review));
    // Loading compares the frozen review with the saved receipt, so an approval widened afterwards
    // does not extend a run that is already frozen.
    EXPECT_EQ(load_frozen_run_authority(db, "r3", trust).error(),
              "The run's local website approval differs from its original saved receipt.");
}

}  // namespace
}  // namespace tovik::marketplace
