// A newer signed pack reviewed and imported as the update of a task installed from an
// earlier version of it, through the dispatcher: the task page's pack origin, the task by
// task comparison of the two versions, the refusals that keep an update to the task's own
// pack, and the import that adds the new version beside the installed tasks.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "marketplace/library_commands_fixture.h"
#include "marketplace/signed_release_maker.h"
#include "marketplace/trust_configuration.h"
#include "support/base64.h"
#include "support/crypto.h"

namespace tovik::marketplace {
namespace {

using testing::SignedReleaseMaker;

// One task of a pack: its listing name, the title of its plan step (what it does) and its
// own version.
struct PackTask {
    std::string name;
    std::string step_title;
    // Left out by tasks that are at their first version; the update tests pass 2 to show a task
    // revised on its own.
    int version = 1;
};

// Changes only the name and the title of the first step in the default payload. Two tasks with the
// same step title therefore have the same instructions whatever they are called, which is what the
// comparison tests build on.
std::string task_payload(const PackTask& task) {
    nlohmann::json value = nlohmann::json::parse(SignedReleaseMaker::default_payload());
    value["name"] = task.name;
    value["plan"]["steps"][0]["title"] = task.step_title;
    return value.dump();
}

class PackUpdateTest : public testing::LibraryCommandsTest {
protected:
    // Shared, changing state: signed_pack and some tests overwrite the manifest and payload, and
    // what was signed last stays there. Code that reads maker.payload afterwards gets the payload
    // of the latest download.
    SignedReleaseMaker maker;
    // A copy of the untouched single-task manifest, taken before any test alters the maker. It has
    // to be declared after maker for that reason.
    nlohmann::json base = maker.manifest;

    void SetUp() override {
        LibraryCommandsTest::SetUp();
        nlohmann::json keys = nlohmann::json::array();
        for (const records::TrustKey& key : maker.trust().keys)
            keys.push_back({{"id", key.id}, {"publicKey", key.public_key}, {"revoked", key.revoked}});
        // Makes the maker's own keys the trusted ones, so that downloads it signs are accepted.
        // The document outlives a single fixture, hence the reset in TearDown.
        install_trust_document_for_tests(nlohmann::json{{"schemaVersion", 1}, {"keys", keys}}.dump());
    }
    void TearDown() override { install_trust_document_for_tests(std::nullopt); }

    // Version `version` of the signed pack `package_id`, released as `release_id`, with
    // each task signed for its position in that release.
    std::string signed_pack(const std::string& release_id, int version, const std::vector<PackTask>& tasks,
                            const std::string& package_id = "pack1") {
        // Two lists are built side by side with the same order. This one goes into the pack's
        // manifest with each task's encoded manifest and signature, the other into the payload
        // with the task texts.
        nlohmann::json signed_members = nlohmann::json::array();
        nlohmann::json members = nlohmann::json::array();
        for (size_t i = 0; i < tasks.size(); ++i) {
            std::string payload = task_payload(tasks[i]);
            nlohmann::json member = base;
            // The IDs come from the release and the position counted from one, so the second task
            // of rel1 is m-rel1-2 and p-rel1-2. The same task gets different IDs in another
            // release, so a comparison of versions cannot go by them.
            member["releaseId"] = "m-" + release_id + "-" + std::to_string(i + 1);
            member["packageId"] = "p-" + release_id + "-" + std::to_string(i + 1);
            member["version"] = tasks[i].version;
            // Hashes the same string that is embedded below as packageJson. Serialising the task a
            // second time for one of the two uses would risk a mismatch.
            member["digest"] = support::sha256_hex(payload);
            member["licenseDigest"] = support::sha256_hex(maker.license);
            // Serialised once, so the signature covers exactly the bytes that are encoded into the
            // pack.
            std::string text = member.dump();
            signed_members.push_back({{"manifest", support::encode_base64(text)}, {"signature", maker.sign(text)}});
            members.push_back({{"version", tasks[i].version},
                               {"sha256", support::sha256_hex(payload)},
                               {"packageJson", payload}});
        }
        // Starts again from the plain manifest, so nothing set by an earlier call or test step
        // carries over. That makes the method usable several times in one test.
        maker.manifest = base;
        maker.manifest["releaseId"] = release_id;
        maker.manifest["packageId"] = package_id;
        maker.manifest["version"] = version;
        maker.manifest["policyVersion"] = "tovik-package-pack-v1";
        maker.manifest["pack"] = signed_members;
        maker.payload = nlohmann::json{{"format", "tovik-task-pack-v1"}, {"version", 1},
                                       {"name", "Price pack"},           {"summary", "Price tasks."},
                                       {"category", "research"},         {"members", members}}
                            .dump();
        // Takes no arguments and works from the maker's current state, so both the manifest and
        // the payload must be in place before this call.
        return maker.download();
    }
    // Stands for a user who reviewed this very text and accepted the maker's license. The review
    // digest covers the whole download, so a body made for one text does not fit another.
    nlohmann::json import_body(const std::string& text) {
        return {{"signedJson", text},
                {"reviewedDigest", support::sha256_hex(text)},
                {"acceptedLicenseDigest", support::sha256_hex(maker.license)}};
    }
    // Imports the pack and answers its tasks' worker ids in pack order.
    std::vector<std::string> import_pack(const std::string& text) {
        nlohmann::json imported = ok("import_signed_marketplace_download", import_body(text));
        std::vector<std::string> ids;
        for (const nlohmann::json& task : imported["pack"]["tasks"])
            ids.push_back(task["workerId"]);
        return ids;
    }
    // Installs version 1 of pack1 with three tasks and answers the worker of the first, "Watch
    // prices". The other two stay installed as well, which the worker count in the import test
    // includes.
    std::string installed_first_version() {
        return import_pack(signed_pack("rel1", 1, {{"Watch prices", "Open the price page"},
                                                   {"Watch stock", "Open the stock page"},
                                                   {"Watch news", "Open the news page"}}))[0];
    }
};

TEST_F(PackUpdateTest, APackTaskNamesItsPackAndASingleTaskNone) {
    std::string member = installed_first_version();
    nlohmann::json origin = ok("get_worker", {{"id", member}})["signedPackOrigin"];
    // The package ID gains the prefix "hosted:" over the one in the manifest. The digest is that
    // of the pack's payload, which the maker still holds here; the lines below replace it.
    EXPECT_EQ(origin, (nlohmann::json{{"packageId", "hosted:pack1"},
                                      {"version", 1},
                                      {"releaseId", "rel1"},
                                      {"digest", support::sha256_hex(maker.payload)},
                                      {"name", "Price pack"}}));

    // The maker still holds the pack's manifest, so it must be put back to the plain one before a
    // single task can be signed.
    maker.manifest = base;
    maker.payload = SignedReleaseMaker::default_payload();
    nlohmann::json single = ok("import_signed_marketplace_download", import_body(maker.download()));
    EXPECT_TRUE(ok("get_worker", {{"id", single["detail"]["worker"]["id"]}})["signedPackOrigin"].is_null());
}

TEST_F(PackUpdateTest, TheNewVersionIsComparedTaskByTaskByWhatEachTaskDoes) {
    std::string member = installed_first_version();
    // Version 2: the stock task moved first under a new name and version, the price task
    // is second, a revised news task keeps third place, and a new task joins.
    std::string update = signed_pack("rel2", 2, {{"Stock watch", "Open the stock page", 2},
                                                 {"Watch prices", "Open the price page"},
                                                 {"Watch news", "Open the news page and its archive", 2},
                                                 {"Watch deals", "Open the price page"}});
    // The source is only the price task's worker, but the whole pack it came from is compared.
    nlohmann::json answer = ok("review_signed_marketplace_download", {{"signedJson", update}, {"sourceWorkerId", member}});
    ASSERT_EQ(answer["packMembers"].size(), 4u);
    const nlohmann::json& upgrade = answer["upgrade"];
    EXPECT_EQ(upgrade["fromVersion"], 1);
    EXPECT_EQ(upgrade["packContents"]["version"], 2);
    // "moved" means the same instructions at another position, and "revised" means no earlier task
    // is left with these instructions. The stock task goes from place 2 to 1 and from version 1 to
    // 2, so both earlier values are given. The price task goes from place 1 to 2 with its version
    // unchanged, so the earlier version is null. The news task has neither, although it kept its
    // place. Names play no part: the renamed stock task still matches.
    struct Expected {
        const char* name;
        const char* instructions;
        nlohmann::json previous_position;
        nlohmann::json previous_version;
    } expected[] = {
        {"Stock watch", "moved", 2, 1},
        {"Watch prices", "moved", 1, nullptr},
        {"Watch news", "revised", nullptr, nullptr},
        // Same instructions as the price task, which the second task already matched.
        {"Watch deals", "revised", nullptr, nullptr},
    };
    const nlohmann::json& tasks = upgrade["packContents"]["tasks"];
    ASSERT_EQ(tasks.size(), 4u);
    for (size_t i = 0; i < tasks.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        // Positions count from one, unlike the index.
        EXPECT_EQ(tasks[i]["position"], i + 1);
        EXPECT_EQ(tasks[i]["name"], expected[i].name);
        EXPECT_EQ(tasks[i]["instructions"], expected[i].instructions);
        EXPECT_EQ(tasks[i]["previousPosition"], expected[i].previous_position);
        EXPECT_EQ(tasks[i]["previousVersion"], expected[i].previous_version);
        // Each task's manifest is copied from the base one, so the websites are the same
        // throughout.
        EXPECT_EQ(tasks[i]["scope"]["websites"], base["scope"]["websites"]);
    }
    // The news task's earlier instructions are not in version 2.
    const nlohmann::json& earlier = upgrade["packContents"]["earlier"];
    // Only earlier tasks that found no match are listed. Price and stock were matched, which
    // leaves one.
    ASSERT_EQ(earlier.size(), 1u);
    EXPECT_EQ(earlier[0]["name"], "Watch news");
    EXPECT_EQ(earlier[0]["position"], 3);
    EXPECT_EQ(earlier[0]["version"], 1);

    // Unchanged tasks in unchanged places are the same instructions and position.
    std::string same = signed_pack("rel3", 3, {{"Watch prices", "Open the price page"},
                                               {"Watch stock", "Open the stock page"},
                                               {"Watch news", "Open the news page"}});
    // Version 2 was only reviewed, not imported, so this is again a comparison with the installed
    // version 1.
    nlohmann::json again = ok("review_signed_marketplace_download", {{"signedJson", same}, {"sourceWorkerId", member}});
    for (const nlohmann::json& task : again["upgrade"]["packContents"]["tasks"])
        EXPECT_EQ(task["instructions"], "same") << task["name"];
    EXPECT_TRUE(again["upgrade"]["packContents"]["earlier"].empty());
}

TEST_F(PackUpdateTest, TheImportAddsTheNewVersionBesideTheInstalledTasks) {
    std::string member = installed_first_version();
    std::string update = signed_pack("rel2", 2, {{"Watch prices", "Open the price page", 2},
                                                 {"Watch stock", "Open the stock page", 2}});
    nlohmann::json imported =
        ok("import_signed_marketplace_download", [&] {
            // import_body describes a plain import; the added source worker is what makes it an
            // update.
            nlohmann::json body = import_body(update);
            body["sourceWorkerId"] = member;
            return body;
        }());
    ASSERT_EQ(imported["pack"]["tasks"].size(), 2u);
    EXPECT_EQ(imported["pack"]["version"], 2);
    // The instructions equal those of installed tasks, yet the new version is still added as
    // separate drafts.
    EXPECT_EQ(imported["pack"]["tasks"][0]["alreadyInstalled"], false);
    // Three tasks from version 1 and two from version 2. Nothing is replaced, and the news task
    // that version 2 no longer contains stays.
    EXPECT_EQ(count("SELECT COUNT(*) FROM workers"), 5);
    // The installed task keeps its pack; the new drafts name version 2.
    EXPECT_EQ(ok("get_worker", {{"id", member}})["signedPackOrigin"]["version"], 1);
    EXPECT_EQ(ok("get_worker", {{"id", imported["pack"]["tasks"][0]["workerId"]}})["signedPackOrigin"]["version"], 2);
}

TEST_F(PackUpdateTest, AnUpdateMustBeANewerVersionOfTheTasksOwnPack) {
    std::string member = installed_first_version();
    // The single task is signed from a restored plain manifest. The rows below need no such step,
    // because signed_pack restores it on its own.
    maker.manifest = base;
    maker.payload = SignedReleaseMaker::default_payload();
    std::string single_worker =
        ok("import_signed_marketplace_download", import_body(maker.download()))["detail"]["worker"]["id"];
    // The downloads are all properly signed, so only their relation to the source worker can be
    // refused. The first row has a new release ID but version 1 again, which shows that the
    // version decides what is newer. The second is version 2, so it fails for its package alone.
    // The last two carry the same kind of version 2 download that would suit the member, and
    // differ in the worker.
    struct Case {
        const char* name;
        std::string worker;
        std::string download;
        const char* message;
    } cases[] = {
        {"the same version again", member,
         signed_pack("rel1b", 1, {{"Watch prices", "Open the price page"}, {"Watch stock", "Open the stock page"}}),
         "This download is not newer than your installed version."},
        {"another pack", member,
         signed_pack("other2", 2, {{"Watch prices", "Open the price page"}, {"Watch stock", "Open the stock page"}},
                     "pack2"),
         "This download is not an update of this task’s pack."},
        {"a task that came in no pack", single_worker,
         signed_pack("rel2", 2, {{"Watch prices", "Open the price page"}, {"Watch stock", "Open the stock page"}}),
         "A pack is added as a separate set of drafts. Review its download without an installed task."},
        {"a task that is not installed", "missing-worker",
         signed_pack("rel2", 2, {{"Watch prices", "Open the price page"}, {"Watch stock", "Open the stock page"}}),
         "Choose an installed marketplace Worker to check for updates."},
    };
    // Building the rows only changes the maker, so the store at this point holds just the two
    // imports above.
    std::string before = dump();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Review and import must refuse with the same sentence. The import body carries correct
        // digests, so it is refused for the update rule and not for a missing acceptance, even
        // when no review came first.
        EXPECT_EQ(refusal("review_signed_marketplace_download", {{"signedJson", c.download}, {"sourceWorkerId", c.worker}}),
                  c.message);
        nlohmann::json body = import_body(c.download);
        body["sourceWorkerId"] = c.worker;
        EXPECT_EQ(refusal("import_signed_marketplace_download", body), c.message);
    }
    EXPECT_EQ(dump(), before);
}

}  // namespace
}  // namespace tovik::marketplace
