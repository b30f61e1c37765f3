// Adopting a newer signed marketplace release tried as a trial, and undoing the adoption:
// the review carries the signed release's publisher, scope and license, the adopted plan
// version is bound to the newer signed release, and the undo binds the earlier one again,
// with the installation, the library version and the review digest as they were.

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "marketplace/library_commands_fixture.h"
#include "marketplace/signed_release_maker.h"
#include "marketplace/trust_configuration.h"

namespace tovik::marketplace::testing {
namespace {

using nlohmann::json;

class SignedAdoptionTest : public LibraryCommandsTest {
protected:
    SignedReleaseMaker maker;
    std::string original;
    std::string trial;
    std::string digests[3];

    void SetUp() override {
        LibraryCommandsTest::SetUp();
        const records::TrustKey key = maker.trust().keys.front();
        install_trust_document_for_tests(
            json{{"schemaVersion", 1}, {"keys", {{{"id", key.id}, {"publicKey", key.public_key}, {"revoked", false}}}}}
                .dump());
        records::PortableMarketplaceTask first = deals_task();
        records::PortableMarketplaceTask second = deals_task();
        second.plan.steps[1].title = "Collect every offer";
        store_release(1, records::serialize_portable_marketplace_task(first));
        store_release(2, records::serialize_portable_marketplace_task(second));
        original = install("hosted:pkg1", 1, digests[1])["worker"]["id"].get<std::string>();
        trial = ok("stage_marketplace_version", {{"workerId", original},
                                                 {"packageId", "hosted:pkg1"},
                                                 {"version", 2},
                                                 {"reviewedDigest", digests[2]}})["worker"]["id"]
                    .get<std::string>();
        // Both installed plans are bound to their releases here; an installed plan left
        // unbound runs under its installation's release, which is the same one.
        bind(original, 1);
        bind(trial, 2);
    }
    void TearDown() override { install_trust_document_for_tests(std::nullopt); }

    // The publisher that signs each version.
    virtual std::string creator(int) const { return "creator1"; }

    // Signs `payload` as version `version` of hosted:pkg1 and stores it as a download.
    void store_release(int version, const std::string& payload) {
        maker.payload = payload;
        maker.manifest["version"] = version;
        maker.manifest["releaseId"] = "rel" + std::to_string(version);
        maker.manifest["creatorId"] = creator(version);
        std::string download = maker.download();
        add_release("hosted:pkg1", static_cast<uint32_t>(version), payload, "active", "downloaded");
        sql("INSERT INTO task_marketplace_signed_receipts (package_id, package_version, signed_json, review_digest, "
            "accepted_license_digest, imported_at) VALUES ('hosted:pkg1', ?1, ?2, ?3, ?4, 1)",
            version, download, support::sha256_hex(download), support::sha256_hex(maker.license));
        digests[version] = support::sha256_hex(payload);
    }
    void bind(const std::string& worker, int version) {
        sql("INSERT INTO marketplace_signed_plan_bindings (plan_version_id, worker_id, package_id, package_version, "
            "payload_digest, review_digest, license_digest, creator_id) SELECT w.active_plan_version_id, w.id, "
            "r.package_id, r.package_version, ?3, r.review_digest, r.accepted_license_digest, ?4 FROM workers w, "
            "task_marketplace_signed_receipts r WHERE w.id=?1 AND r.package_version=?2",
            worker, version, digests[version], creator(version));
    }
    std::string binding(const std::string& plan_version) {
        return text("SELECT package_version||':'||(payload_digest=?2)||(payload_digest=?3) FROM "
                    "marketplace_signed_plan_bindings WHERE plan_version_id=?1",
                    plan_version, digests[1], digests[2]);
    }
    std::string active_plan() { return text("SELECT active_plan_version_id FROM workers WHERE id=?1", original); }
};

TEST_F(SignedAdoptionTest, UndoRestoresTheEarlierSignedReleaseWithThePlan) {
    std::string installed_plan = active_plan();
    json review = ok("review_library_adoption", {{"trialWorkerId", trial}});
    EXPECT_EQ(review["signedRelease"]["creatorId"], "creator1");
    EXPECT_EQ(review["signedRelease"]["licenseChanged"], false);
    EXPECT_EQ(review["signedRelease"]["scope"], review["signedRelease"]["previousScope"]);
    // The review is rebuilt from the store each time, byte for byte the same while nothing changed.
    std::string shown = call("review_library_adoption", {{"trialWorkerId", trial}});
    EXPECT_EQ(call("review_library_adoption", {{"trialWorkerId", trial}}), shown);
    std::string installation = text("SELECT package_version||':'||reviewed_digest FROM task_library_installations "
                                    "WHERE worker_id=?1",
                                    original);

    ok("adopt_library_update", {{"trialWorkerId", trial}, {"reviewedDigest", review["digest"]}, {"choices", json::object()}});
    std::string adopted = active_plan();
    EXPECT_EQ(binding(adopted), "2:01");
    // A hosted installation keeps its row; the signed binding of the plan says which release runs.
    EXPECT_EQ(text("SELECT package_version||':'||reviewed_digest FROM task_library_installations WHERE worker_id=?1",
                   original),
              installation);

    json rollback = ok("review_plan_rollback", {{"workerId", original}, {"expectedPlanId", adopted}});
    EXPECT_EQ(rollback["libraryVersion"], 1);
    ok("undo_plan_change", {{"workerId", original}, {"reviewedDigest", rollback["digest"]}});
    std::string undone = active_plan();
    EXPECT_EQ(binding(undone), "1:10");
    EXPECT_EQ(text("SELECT from_version||'>'||to_version FROM task_library_plan_updates WHERE plan_version_id=?1",
                   undone),
              "2>1");
    EXPECT_EQ(count("SELECT COUNT(*) FROM task_marketplace_signed_receipts"), 2);
    EXPECT_EQ(text("SELECT package_version||':'||reviewed_digest FROM task_library_installations WHERE worker_id=?1",
                   original),
              installation);
    EXPECT_EQ(text("SELECT CASE WHEN plan_json=(SELECT plan_json FROM responsibility_plan_versions WHERE id=?2) "
                   "THEN 'same' ELSE 'differs' END FROM responsibility_plan_versions WHERE id=?1",
                   undone, installed_plan),
              "same");
    // Back at version 1 with the trial still beside it, the update can be reviewed again.
    EXPECT_EQ(ok("review_library_adoption", {{"trialWorkerId", trial}})["fromVersion"], 1);
}

TEST_F(SignedAdoptionTest, KeptActionsMustStayWithinTheNewSignedRelease) {
    sql("UPDATE worker_steps SET config_json='{\"url\":\"https://elsewhere.example/deals\"}' WHERE worker_id=?1 AND "
        "step_type='open_page'",
        original);
    json review = ok("review_library_adoption", {{"trialWorkerId", trial}});
    std::string before = dump();
    for (const char* command : {"preview_library_update", "adopt_library_update"})
        EXPECT_EQ(refusal(command,
                          {{"trialWorkerId", trial}, {"reviewedDigest", review["digest"]}, {"choices", json::object()}}),
                  "These selected actions need permissions outside the new signed release. Review the affected steps.");
    EXPECT_EQ(dump(), before);
    // Taking the trial's page opening instead stays within it.
    EXPECT_EQ(ok("preview_library_update", {{"trialWorkerId", trial},
                                            {"reviewedDigest", review["digest"]},
                                            {"choices", {{"node:visit", "trial"}}}})["enabledActions"],
              2);
}

// Version 2 of the same package, signed by another publisher.
class OtherPublisherTest : public SignedAdoptionTest {
protected:
    std::string creator(int version) const override { return version == 2 ? "creator2" : "creator1"; }
};

TEST_F(OtherPublisherTest, ATrialFromAnotherPublisherIsRefused) {
    const std::string refusal = "The trial must belong to the original publisher and match the accepted release.";
    EXPECT_EQ(this->refusal("review_library_adoption", {{"trialWorkerId", trial}}), refusal);
    std::string before = dump();
    EXPECT_EQ(this->refusal("adopt_library_update",
                            {{"trialWorkerId", trial}, {"reviewedDigest", std::string(64, '0')}, {"choices", json::object()}}),
              refusal);
    EXPECT_EQ(dump(), before);
}

}  // namespace
}  // namespace tovik::marketplace::testing
