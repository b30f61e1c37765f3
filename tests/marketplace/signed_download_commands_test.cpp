// The signed download commands through the dispatcher: whether imports are offered, the
// review of a download, its import as a library release with its receipt and task, the
// guards that keep an import to exactly what was reviewed, and hostile downloads that are
// refused with their sentence while the store stays as it was.

#include <functional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "marketplace/action_snapshots.h"
#include "marketplace/library_commands_fixture.h"
#include "marketplace/signed_bundle_release.h"
#include "marketplace/signed_release_maker.h"
#include "marketplace/trust_configuration.h"
#include "support/base64.h"
#include "support/crypto.h"

namespace tovik::marketplace {
namespace {

using testing::SignedReleaseMaker;
using testing::signed_bundle;

// Writes the trusted keys in the JSON form that install_trust_document_for_tests takes. The
// revoked flag is carried along, so a key can be listed and still be refused.
std::string trust_document(const records::TrustConfiguration& trust) {
    nlohmann::json keys = nlohmann::json::array();
    for (const records::TrustKey& key : trust.keys)
        keys.push_back({{"id", key.id}, {"publicKey", key.public_key}, {"revoked", key.revoked}});
    return nlohmann::json{{"schemaVersion", 1}, {"keys", keys}}.dump();
}

// The same browser task under another name, so that two pack members differ.
std::string renamed_payload(const std::string& name) {
    nlohmann::json task = nlohmann::json::parse(SignedReleaseMaker::default_payload());
    task["name"] = name;
    return task.dump();
}

// A signed pack of two tasks, each signed for its own position; `order` lists which task
// each position holds, in the pack manifest and the pack document alike, so {1, 0} packs
// two intact signed tasks in the opposite order to the positions they were signed for.
std::string signed_pack(SignedReleaseMaker& maker, std::vector<size_t> order = {0, 1}) {
    std::vector<std::string> payloads = {renamed_payload("First task"), renamed_payload("Second task")};
    std::vector<nlohmann::json> signed_tasks;
    // Each task gets a manifest of its own, copied from the maker's and signed separately. The
    // copies have to be taken before the maker's manifest is turned into the pack's further down,
    // or they would carry the pack fields too. Positions count from 1: the task at index 0 is
    // signed as m-pack1-1 and p-pack1-1.
    for (size_t i = 0; i < payloads.size(); ++i) {
        nlohmann::json member = maker.manifest;
        member["releaseId"] = "m-pack1-" + std::to_string(i + 1);
        member["packageId"] = "p-pack1-" + std::to_string(i + 1);
        member["digest"] = support::sha256_hex(payloads[i]);
        member["licenseDigest"] = support::sha256_hex(maker.license);
        // The text is dumped once, and the same bytes are signed and encoded, so the signature
        // verifies against exactly what the envelope carries.
        std::string text = member.dump();
        signed_tasks.push_back({{"manifest", support::encode_base64(text)}, {"signature", maker.sign(text)}});
    }
    nlohmann::json signed_members = nlohmann::json::array();
    nlohmann::json members = nlohmann::json::array();
    // Signed manifests and payloads are added in step, so entry i of one list belongs to entry i
    // of the other. With order {1, 0} the first entry is the task signed as p-pack1-2, intact and
    // correctly signed but in the wrong place.
    for (size_t index : order) {
        signed_members.push_back(signed_tasks[index]);
        members.push_back(
            {{"version", 1}, {"sha256", support::sha256_hex(payloads[index])}, {"packageJson", payloads[index]}});
    }
    // The maker itself now describes the pack and stays so after the return. Two hostile cases
    // rely on this: they call signed_pack, alter the manifest and ask the maker for a fresh
    // download, which is signed over the altered manifest.
    maker.manifest["releaseId"] = "pack1";
    maker.manifest["packageId"] = "pack1";
    maker.manifest["policyVersion"] = "tovik-package-pack-v1";
    maker.manifest["pack"] = signed_members;
    maker.payload = nlohmann::json{{"format", "tovik-task-pack-v1"}, {"version", 1},       {"name", "Price pack"},
                                   {"summary", "Two price tasks."},  {"category", "research"}, {"members", members}}
                        .dump();
    return maker.download();
}

// The envelope with one field changed after signing.
std::string changed_after_signing(const SignedReleaseMaker& maker, const char* field,
                                  const std::function<void(std::string&)>& change) {
    // Signs first and edits afterwards: only the named field of the envelope differs, while the
    // signature and the other fields stay as issued. Cases that should pass the signature check
    // alter the maker before download() instead.
    nlohmann::json envelope = nlohmann::json::parse(maker.download());
    std::string value = envelope[field].get<std::string>();
    change(value);
    envelope[field] = value;
    return envelope.dump();
}

class SignedDownloadCommandsTest : public testing::LibraryCommandsTest {
protected:
    SignedReleaseMaker maker;

    void SetUp() override {
        LibraryCommandsTest::SetUp();
        install_trust_document_for_tests(trust_document(maker.trust()));
    }
    // Goes back to the build's own document, so that the key trusted here does not carry over into
    // later tests.
    void TearDown() override { install_trust_document_for_tests(std::nullopt); }

    nlohmann::json review(const std::string& text, const nlohmann::json& extra = nlohmann::json::object()) {
        nlohmann::json body = {{"signedJson", text}};
        body.update(extra);
        return ok("review_signed_marketplace_download", body);
    }
    // The import arguments of a download as its review answered them.
    nlohmann::json import_body(const std::string& text) {
        // Both digests are computed here rather than copied from a review answer. The license
        // digest comes from the maker's present license, so it fits only downloads made with that
        // license.
        return {{"signedJson", text},
                {"reviewedDigest", support::sha256_hex(text)},
                {"acceptedLicenseDigest", support::sha256_hex(maker.license)}};
    }
    int64_t workers() { return count("SELECT COUNT(*) FROM workers"); }
};

TEST_F(SignedDownloadCommandsTest, ImportsAreOfferedOnlyWhileAKeyIsTrusted) {
    EXPECT_EQ(ok("marketplace_import_availability", nlohmann::json::object()), (nlohmann::json{{"available", true}}));
    // trust(true) lists the maker's key as revoked. A document that has only revoked keys offers
    // no imports, just as one without keys does.
    install_trust_document_for_tests(trust_document(maker.trust(true)));
    EXPECT_EQ(ok("marketplace_import_availability", nlohmann::json::object()), (nlohmann::json{{"available", false}}));
    // The build's own document lists no key, so nothing can verify.
    install_trust_document_for_tests(std::nullopt);
    EXPECT_EQ(ok("marketplace_import_availability", nlohmann::json::object()), (nlohmann::json{{"available", false}}));
    EXPECT_EQ(refusal("review_signed_marketplace_download", {{"signedJson", maker.download()}}),
              "This release was signed by a key this Tovik build does not trust. Update Tovik or contact marketplace "
              "support.");
}

TEST_F(SignedDownloadCommandsTest, AReviewedDownloadIsImportedOnceAsADownloadedReleaseWithItsReceipt) {
    std::string download = maker.download();
    nlohmann::json answer = review(download);
    // The review digest covers the whole download text, envelope and signature included, and not
    // just the task in it.
    EXPECT_EQ(answer["reviewDigest"], support::sha256_hex(download));
    EXPECT_EQ(answer["release"]["packageId"], "pkg1");
    EXPECT_EQ(answer["release"]["licenseDigest"], support::sha256_hex(maker.license));
    EXPECT_EQ(answer["release"]["license"], maker.license);
    EXPECT_EQ(answer["review"]["name"], "Watch prices");
    EXPECT_TRUE(answer["existingInstallation"].is_null());
    EXPECT_TRUE(answer["upgrade"].is_null());
    EXPECT_TRUE(answer["installationReview"].is_null());

    nlohmann::json imported = ok("import_signed_marketplace_download", import_body(download));
    EXPECT_EQ(imported["alreadyImported"], false);
    std::string worker_id = imported["detail"]["worker"]["id"].get<std::string>();
    // The package id pkg1 from the manifest is stored with the prefix hosted:, which names the
    // release, its receipt and the installation alike.
    EXPECT_EQ(text("SELECT visibility FROM task_marketplace_packages WHERE id='hosted:pkg1' AND version=1"),
              "downloaded");
    EXPECT_EQ(text("SELECT imported_worker_id FROM task_marketplace_signed_receipts WHERE package_id='hosted:pkg1'"),
              worker_id);
    // The receipt keeps the download byte for byte, so its signature can be checked again later.
    EXPECT_EQ(text("SELECT signed_json FROM task_marketplace_signed_receipts WHERE package_id='hosted:pkg1'"), download);
    EXPECT_EQ(text("SELECT package_id FROM task_library_installations WHERE worker_id=?1", worker_id), "hosted:pkg1");

    // A second review finds the installation; importing with it opens the same task.
    nlohmann::json again = review(download);
    EXPECT_EQ(again["existingInstallation"]["workerId"], worker_id);
    EXPECT_EQ(again["installationReview"]["available"], true);
    EXPECT_EQ(again["installationReview"]["steps"], nlohmann::json::array());
    nlohmann::json body = import_body(download);
    // The body is the one that worked the first time. Now that a task exists, the import has to
    // name the worker the review found; without expectedWorkerId it is refused.
    EXPECT_EQ(refusal("import_signed_marketplace_download", body),
              "This release is already in Tasks. Review the download again to open it.");
    body["expectedWorkerId"] = worker_id;
    nlohmann::json reopened = ok("import_signed_marketplace_download", body);
    EXPECT_EQ(reopened["alreadyImported"], true);
    EXPECT_EQ(reopened["detail"]["worker"]["id"], worker_id);
    EXPECT_EQ(workers(), 1);
}

TEST_F(SignedDownloadCommandsTest, AnImportMustMatchTheReviewItFollows) {
    std::string text = maker.download();
    nlohmann::json imported = ok("import_signed_marketplace_download", import_body(text));
    std::string worker_id = imported["detail"]["worker"]["id"].get<std::string>();
    // The task goes while its receipt stays. The cases therefore run against a store in which the
    // release is known but not in Tasks, and the snapshot is taken after the deletion so that it
    // can serve as their baseline.
    sql("DELETE FROM workers WHERE id=?1", worker_id);
    const std::string before = dump();
    struct Case {
        const char* name;
        std::function<void(nlohmann::json&)> change;
        const char* message;
    } cases[] = {
        {"another download's digest", [](auto& b) { b["reviewedDigest"] = std::string(64, 'a'); },
         "This download changed since you reviewed it. Review it again before importing."},
        {"license not accepted", [](auto& b) { b["acceptedLicenseDigest"] = std::string(64, 'b'); },
         "Accept this release’s license before importing it."},
        {"the reviewed installation is gone", [&](auto& b) { b["expectedWorkerId"] = worker_id; },
         "The task installed from this release is no longer in Tasks. Review the download again."},
        {"an update of a task from another listing", [](auto& b) { b["sourceWorkerId"] = "nobody"; },
         "This task did not come from the selected listing."},
        {"no download", [](auto& b) { b.erase("signedJson"); },
         "invalid args `signedJson` for command `import_signed_marketplace_download`: command "
         "import_signed_marketplace_download missing required key signedJson"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh body that would succeed as it is, as the import after the loop shows, so the one
        // change is what each refusal is about.
        nlohmann::json body = import_body(text);
        c.change(body);
        EXPECT_EQ(refusal("import_signed_marketplace_download", body), c.message);
        EXPECT_EQ(dump(), before);
    }
    // The receipt of the removed task still stands, so the release is installed again.
    EXPECT_EQ(ok("import_signed_marketplace_download", import_body(text))["alreadyImported"], false);
    EXPECT_EQ(workers(), 1);
}

TEST_F(SignedDownloadCommandsTest, ANewerVersionOfAnInstalledTaskIsStagedAsATrialBesideIt) {
    std::string first = maker.download();
    nlohmann::json imported = ok("import_signed_marketplace_download", import_body(first));
    std::string worker_id = imported["detail"]["worker"]["id"].get<std::string>();

    // Version 2 renames its step and asks for an AI connection.
    nlohmann::json task = nlohmann::json::parse(maker.payload);
    task["plan"]["steps"][0]["title"] = "Open the offers page";
    task["setupRequirements"] = {"ai_provider"};
    maker.payload = task.dump();
    // Version and release id change while the package id stays pkg1, which makes this an update of
    // the installed listing and not another one.
    maker.manifest["version"] = 2;
    maker.manifest["releaseId"] = "rel2";
    std::string second = maker.download();
    // The update's review says what the creator changed in the task and its setup, and
    // what the user changed on the installed task since then.
    sql("UPDATE workers SET purpose='My own purpose' WHERE id=?1", worker_id);
    nlohmann::json answer = review(second, {{"sourceWorkerId", worker_id}});
    EXPECT_EQ(answer["upgrade"]["fromVersion"], 1);
    EXPECT_EQ(answer["upgrade"]["review"], (nlohmann::json{{"changes", {"Updated Open the offers page"}},
                                                           {"addedSetup", {"ai_provider"}},
                                                           {"removedSetup", nlohmann::json::array()}}));
    EXPECT_EQ(answer["installationReview"]["available"], true);
    EXPECT_EQ(answer["installationReview"]["settings"], nlohmann::json::array({"Purpose changed"}));
    nlohmann::json body = import_body(second);
    body["sourceWorkerId"] = worker_id;
    nlohmann::json trial = ok("import_signed_marketplace_download", body);
    // The trial is a worker of its own, so the installed task stays in place until the update is
    // adopted.
    EXPECT_NE(trial["detail"]["worker"]["id"], worker_id);
    EXPECT_EQ(trial["alreadyImported"], false);
    // Repeating the import finds the trial already staged. Unlike a plain import, it needs no
    // expectedWorkerId, and the count stays at 2: the installed task and its trial.
    EXPECT_EQ(ok("import_signed_marketplace_download", body)["alreadyImported"], true);
    EXPECT_EQ(workers(), 2);

    // The installed task still has version 1, and an equal version does not count as newer.
    EXPECT_EQ(refusal("review_signed_marketplace_download", {{"signedJson", first}, {"sourceWorkerId", worker_id}}),
              "This download is not newer than your installed version.");
}

// The plan an import installs runs under the imported release, so the first adoption of a
// newer one is undone, and redone, like any later one.
TEST_F(SignedDownloadCommandsTest, TheFirstAdoptionOfANewerReleaseCanBeUndoneAndRedone) {
    std::string worker_id =
        ok("import_signed_marketplace_download", import_body(maker.download()))["detail"]["worker"]["id"];
    // Taken before the payload is replaced below, because bound_release() compares with the
    // payload of version 1.
    const std::string first_digest = support::sha256_hex(maker.payload);
    nlohmann::json task = nlohmann::json::parse(maker.payload);
    task["plan"]["steps"][0]["title"] = "Open the offers page";
    maker.payload = task.dump();
    maker.manifest["version"] = 2;
    maker.manifest["releaseId"] = "rel2";
    nlohmann::json body = import_body(maker.download());
    body["sourceWorkerId"] = worker_id;
    std::string trial = ok("import_signed_marketplace_download", body)["detail"]["worker"]["id"];
    nlohmann::json adoption = ok("review_library_adoption", {{"trialWorkerId", trial}});
    ok("adopt_library_update",
       {{"trialWorkerId", trial}, {"reviewedDigest", adoption["digest"]}, {"choices", nlohmann::json::object()}});
    // Read anew on each call, since adopting, undoing and redoing change which plan is active.
    auto active_plan = [&] { return text("SELECT active_plan_version_id FROM workers WHERE id=?1", worker_id); };
    // Answers version and match as one string for the plan now active: "2:0" is version 2 with a
    // payload other than the first, "1:1" is version 1 with exactly the first payload. The digest
    // part catches a plan bound to the right version number but the wrong content.
    auto bound_release = [&] {
        return text("SELECT package_version||':'||(payload_digest=?2) FROM marketplace_signed_plan_bindings WHERE "
                    "plan_version_id=?1",
                    active_plan(), first_digest);
    };
    std::string adopted = active_plan();
    EXPECT_EQ(bound_release(), "2:0");

    // The caller names the plan it believes to be active; another id is refused, so a rollback
    // cannot be prepared from an outdated view of the task.
    EXPECT_EQ(refusal("review_plan_rollback", {{"workerId", worker_id}, {"expectedPlanId", "plan-other"}}),
              "The task changed. Reopen it to review its current plan.");
    nlohmann::json review = ok("review_plan_rollback", {{"workerId", worker_id}, {"expectedPlanId", adopted}});
    EXPECT_EQ(review["libraryVersion"], 1);
    EXPECT_EQ(review["restoredScope"],
              (nlohmann::json{{"capabilities", {"website.read"}}, {"websites", {"https://example.com"}}}));
    ok("undo_plan_change", {{"workerId", worker_id}, {"reviewedDigest", review["digest"]}});
    EXPECT_EQ(bound_release(), "1:1");
    // The undo is recorded as an update of its own, from 2 down to 1, under the plan that it made
    // active.
    EXPECT_EQ(text("SELECT from_version||'>'||to_version FROM task_library_plan_updates WHERE plan_version_id=?1",
                   active_plan()),
              "2>1");
    EXPECT_EQ(text("SELECT package_version||'' FROM marketplace_effective_installations WHERE worker_id=?1", worker_id),
              "1");

    // The same two commands serve both directions: after an undo the review answers with redo set,
    // and carrying it out binds version 2 again.
    nlohmann::json redo = ok("review_plan_rollback", {{"workerId", worker_id}, {"expectedPlanId", active_plan()}});
    EXPECT_EQ(redo["redo"], true);
    ok("undo_plan_change", {{"workerId", worker_id}, {"reviewedDigest", redo["digest"]}});
    EXPECT_EQ(bound_release(), "2:0");
}

TEST_F(SignedDownloadCommandsTest, ASignedBundleInstallsItsChildAndItsParentCallsOnlyThatVersion) {
    // signed_bundle() rewrites the maker's payload and manifest, so the payload digest taken from
    // the maker below is that of the bundle.
    std::string bundle = signed_bundle(maker);
    EXPECT_EQ(review(bundle)["review"]["bundledWorkers"].size(), 1u);
    std::string parent = ok("import_signed_marketplace_download", import_body(bundle))["detail"]["worker"]["id"];
    EXPECT_EQ(workers(), 2);

    // One membership row names the installed child and the exact version the parent calls.
    const std::string payload_digest = support::sha256_hex(maker.payload);
    EXPECT_EQ(count("SELECT COUNT(*) FROM marketplace_signed_bundle_members WHERE parent_worker_id=?1 AND "
                    "package_id='hosted:pkg1' AND package_version=1 AND package_digest=?2 AND child_task<>?1",
                    parent, payload_digest),
              1);
    const std::string call =
        text("SELECT config_json FROM worker_steps WHERE worker_id=?1 AND step_type='call_task'", parent);
    // The version in the parent's call step has to equal the one in the membership row; otherwise
    // the parent would call a version that was not installed with it.
    EXPECT_EQ(text("SELECT json_extract(?1,'$.target.versionId')", call),
              text("SELECT child_version FROM marketplace_signed_bundle_members WHERE parent_worker_id=?1", parent));
    EXPECT_EQ(count("SELECT COUNT(*) FROM activity_events WHERE worker_id=?1 AND "
                    "message='Installed a signed bundled Worker.'",
                    parent),
              1);

    // A run of the parent may call the child version installed with this release, and no other.
    records::Grant grant;
    // Grants the call itself, so that a refusal below comes from the choice of child version and
    // not from a missing permission.
    grant.capabilities = {"worker.call"};
    grant.action_types = {"call_task"};
    // Stores a running run of the parent with one queued call step that has the given settings,
    // then checks it over a newly opened connection. The step run's id comes from the run's, as in
    // 'installed-0', so each call needs another run name. The settings under test sit in the
    // step's snapshot, which is why the plan snapshot can have no steps.
    auto run_calling = [&](const std::string& run, const std::string& settings) {
        sql("INSERT INTO worker_runs (id, worker_id, status, started_at, trigger_type, created_at, "
            "plan_json_snapshot) VALUES (?1, ?2, 'running', 1, 'manual', 1, '{\"steps\":[]}')",
            run, parent);
        sql("INSERT INTO worker_step_runs (id, worker_run_id, worker_step_id, position, status, started_at, "
            "step_type_snapshot, config_json_snapshot) VALUES (?1 || '-0', ?1, 'call-1', 0, 'queued', 1, "
            "'call_task', ?2)",
            run, settings);
        store::Database db = MUST(store::open_database());
        return check_run_action_snapshots(db, run, {}, grant, payload_digest);
    };
    EXPECT_TRUE(run_calling("installed", call));
    // Only versionId is replaced and the called task stays the same, which shows that the right
    // child at another version is refused as well.
    EXPECT_EQ(run_calling("other", text("SELECT json_set(?1,'$.target.versionId','another')", call)).error(),
              "This parent can call only the exact child versions installed with its signed release.");
}

TEST_F(SignedDownloadCommandsTest, APackAddsEachSignedTaskAndKeepsThoseAlreadyInTasks) {
    std::string text = signed_pack(maker);
    nlohmann::json answer = review(text);
    ASSERT_EQ(answer["packMembers"].size(), 2u);
    EXPECT_EQ(answer["packMembers"][1]["name"], "Second task");
    EXPECT_EQ(answer["packMembers"][1]["packageId"], "p-pack1-2");

    nlohmann::json imported = ok("import_signed_marketplace_download", import_body(text));
    EXPECT_EQ(imported["pack"]["name"], "Price pack");
    ASSERT_EQ(imported["pack"]["tasks"].size(), 2u);
    EXPECT_EQ(imported["pack"]["tasks"][0]["alreadyInstalled"], false);
    EXPECT_EQ(count("SELECT COUNT(*) FROM marketplace_signed_pack_tasks WHERE pack='hosted:pack1'"), 2);
    EXPECT_EQ(workers(), 2);
    // Each member's receipt is a signed download of its own that verifies on later use.
    EXPECT_EQ(count("SELECT COUNT(*) FROM task_marketplace_signed_receipts WHERE package_id LIKE 'hosted:p-pack1-%'"),
              2);

    // A pack may be imported again without naming any worker: it answers with the tasks already
    // there, where a single release would be refused without expectedWorkerId.
    nlohmann::json again = ok("import_signed_marketplace_download", import_body(text));
    EXPECT_EQ(again["alreadyImported"], true);
    EXPECT_EQ(again["pack"]["tasks"][1]["workerId"], imported["pack"]["tasks"][1]["workerId"]);
    EXPECT_EQ(workers(), 2);
}

TEST_F(SignedDownloadCommandsTest, HostileDownloadsAreRefusedWithTheirSentenceAndWriteNothing) {
    struct Case {
        const char* name;
        // Gets a new maker for each case. Changes made to it before download() are signed with the
        // rest, so those downloads have to be stopped by something other than the signature;
        // changes made to the finished envelope break its encoding, its signature or a digest. The
        // oversize case appends 3 × 1024 × 1024 spaces, which alone reach the limit, so the
        // download in front of them takes the text past it.
        std::function<std::string(SignedReleaseMaker&)> make;
        bool revoked;
        const char* message;
    } cases[] = {
        {"oversize", [](auto& m) { return m.download() + std::string(3'145'728, ' '); }, false,
         "This download exceeds the 3 MiB limit."},
        {"a private task export", [](auto& m) { return m.payload; }, false,
         "Choose a signed marketplace download. A private task export is not a signed release."},
        {"another manifest format", [](auto& m) { m.manifest["format"] = "tovik-release-v2"; return m.download(); },
         false, "This version of Tovik can import only supported marketplace releases."},
        {"a manifest that is not base64",
         [](auto& m) { return changed_after_signing(m, "manifest", [](std::string& v) { v.insert(4, "*"); }); },
         false, "The release manifest is unreadable."},
        {"untrusted key", [](auto& m) { m.manifest["keyId"] = "other-key"; return m.download(); }, false,
         "This release was signed by a key this Tovik build does not trust. Update Tovik or contact marketplace "
         "support."},
        {"revoked key", [](auto& m) { return m.download(); }, true,
         "This release’s signing key was revoked. Download a newly reviewed version."},
        {"a flipped byte in the manifest",
         [](auto& m) {
             return changed_after_signing(m, "manifest", [](std::string& v) {
                 std::string bytes = MUST(support::decode_base64(v));
                 // Swaps one value for another of the same length and encodes the result again, so
                 // the manifest still decodes and reads well; it is the signature that no longer
                 // fits.
                 bytes.replace(bytes.find("rel1"), 4, "rel2");
                 v = support::encode_base64(bytes);
             });
         },
         false, "The release signature does not match its contents. Download it again from the marketplace."},
        {"a flipped byte in the payload",
         [](auto& m) {
             // The payload stays valid JSON and the manifest's signature still holds; what no
             // longer fits is the payload's digest.
             return changed_after_signing(m, "payload", [](std::string& v) { v[v.find("prices")] = 'P'; });
         },
         false, "The task or license changed after this release was signed. Download it again."},
        {"a flipped byte in the license",
         [](auto& m) { return changed_after_signing(m, "license", [](std::string& v) { v[0] = 'u'; }); }, false,
         "The task or license changed after this release was signed. Download it again."},
        {"an unsupported app version", [](auto& m) { m.manifest["minimumAppVersion"] = "0.1.1"; return m.download(); },
         false, "Update Tovik to version 0.1.1 or newer before importing this task."},
        {"permissions other than the task's",
         [](auto& m) {
             // The wider permissions are signed, so the signature is good; the refusal comes from
             // comparing them with what the task's own actions need.
             m.manifest["scope"]["websites"] = {"https://example.com", "https://other.example"};
             return m.download();
         },
         false, "The release’s declared permissions do not match its executable actions."},
        {"a plan that keeps its creator's task",
         [](auto& m) {
             // The task is changed before signing, so digest and signature fit it, and the
             // workerId left in its plan is all that is wrong.
             nlohmann::json task = nlohmann::json::parse(m.payload);
             task["plan"]["workerId"] = "worker-of-the-creator";
             m.payload = task.dump();
             return m.download();
         },
         false, "This task still contains a creator’s local task identity."},
        {"pack members out of order", [](auto& m) { return signed_pack(m, {1, 0}); }, false,
         "An included task differs from its signed position, version, creator or offer."},
        {"a pack short of a task",
         [](auto& m) {
             // Called for what it does to the maker; the download it returns is dropped. Adding
             // the first signed entry once more gives three signed tasks against two members in
             // the payload, and download() signs that.
             signed_pack(m);
             m.manifest["pack"].push_back(m.manifest["pack"][0]);
             return m.download();
         },
         false, "The signed pack has a different number of included tasks."},
        {"pack permissions wider than its tasks'",
         [](auto& m) {
             signed_pack(m);
             m.manifest["scope"]["capabilities"] = {"website.read", "website.write.approved"};
             return m.download();
         },
         false, "The pack permissions differ from the signed tasks inside it."},
    };
    const std::string before = dump();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SignedReleaseMaker m;
        std::string text = c.make(m);
        // Installed after the download is made and before it is reviewed. In the revoked case the
        // signature is good and this flag alone causes the refusal.
        install_trust_document_for_tests(trust_document(m.trust(c.revoked)));
        EXPECT_EQ(refusal("review_signed_marketplace_download", {{"signedJson", text}}), c.message);
        // Both digests are the right ones for this text and the maker's license, so the import is
        // not refused for failing to match a review.
        nlohmann::json body = {{"signedJson", text},
                               {"reviewedDigest", support::sha256_hex(text)},
                               {"acceptedLicenseDigest", support::sha256_hex(m.license)}};
        // The import gives the same sentence although no review succeeded, which shows that it
        // checks the download itself.
        EXPECT_EQ(refusal("import_signed_marketplace_download", body), c.message);
        EXPECT_EQ(dump(), before);
    }
}

}  // namespace
}  // namespace tovik::marketplace
