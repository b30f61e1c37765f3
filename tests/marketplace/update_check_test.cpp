// The update check of an installed marketplace task through the dispatcher: the installed
// side comes only from the task's verified receipt (or its pack's), the latest side from
// a public read whose query depends on what is installed, and the local refusals end the
// command before anything is sent.

#include <filesystem>
#include <optional>

#include "hosted_fixture.h"
#include "marketplace/trust_configuration.h"
#include "signed_release_maker.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/statement.h"
#include "store/migrated_store.h"
#include "store/temp_folder.h"
#include "store/test_database.h"
#include "support/base64.h"
#include "support/crypto.h"
#include "upgrade/upgrade_list.h"

namespace tovik::marketplace::hosted::testing {
namespace {

class UpdateCheckTest : public HostedClientTest {
protected:
    // The order of these members matters: data_home reads the folder's path when it is built, and
    // is destroyed before the folder.
    tovik::testing::TempFolder folder;
    tovik::testing::ScopedEnvironment data_home{"XDG_DATA_HOME", folder.path().string()};
    marketplace::testing::SignedReleaseMaker maker;

    void SetUp() override {
        HostedClientTest::SetUp();
        // XDG_DATA_HOME already points at the folder, so this has to be the path where
        // store::open_database looks.
        std::filesystem::path path = folder.path() / "app.tovik.desktop" / "tovik.sqlite";
        std::filesystem::create_directories(path.parent_path());
        store::Database db = tovik::testing::create_current_database(path);
        // The trust document is built from the maker's own key, so what the maker signs verifies
        // only while this document is installed.
        const records::TrustConfiguration trust = maker.trust();
        const records::TrustKey& key = trust.keys.front();
        install_trust_document_for_tests(
            nlohmann::json{{"schemaVersion", 1},
                           {"keys", {{{"id", key.id}, {"publicKey", key.public_key}, {"revoked", false}}}}}
                .dump());
        for (const char* worker : {"w1", "w2", "w3"})
            sql("INSERT INTO workers (id, name, purpose, created_at, updated_at) VALUES (?1, 'Task', 'Reads', 1, 1)",
                worker);
    }
    void TearDown() override {
        install_trust_document_for_tests(std::nullopt);
        HostedClientTest::TearDown();
    }

    template <class... Args>
    void sql(const std::string& text, const Args&... args) {
        store::Database db = MUST(store::open_database());
        store::Statement statement = MUST(db.prepare(text));
        MUST(statement.bind_all(args...));
        MUST(statement.run());
    }
    void expect_local_refusal(const std::string& worker, const std::string& expected) {
        SCOPED_TRACE(worker);
        EXPECT_EQ(refusal("marketplace_check_installed_update", {{"workerId", worker}}), expected);
        // This looks at the whole record, so it holds only in a test that has sent nothing before.
        EXPECT_TRUE(service.requests().empty());
    }
    void install_single(const std::string& worker) {
        store::Database db = MUST(store::open_database());
        maker.install_as(db, worker);
    }
    // Worker w2 installed as the one task "member1" of the signed pack "pack1"; the pack's
    // receipt keeps its signed text unless `keep_text` is false, and lists the task unless
    // `listed` is false.
    void install_pack_member(bool keep_text = true, bool listed = true) {
        // A pack holds at least two tasks; the second is never the installed one.
        nlohmann::json signed_members = nlohmann::json::array();
        nlohmann::json members = nlohmann::json::array();
        // With listed false another identity takes the place of member1 here, while the rows
        // inserted below still name member1. That disagreement is what the refusal test needs.
        for (const char* id : {listed ? "member1" : "someone-else", "member2"}) {
            nlohmann::json member = maker.manifest;
            member["releaseId"] = std::string(id) + "-r1";
            member["packageId"] = id;
            member["digest"] = support::sha256_hex(maker.payload);
            member["licenseDigest"] = support::sha256_hex(maker.license);
            // The signature covers these exact bytes, so one string is both signed and encoded.
            std::string text = member.dump();
            signed_members.push_back({{"manifest", support::encode_base64(text)}, {"signature", maker.sign(text)}});
            // Kept in step with signed_members: entry i here is the payload for signed entry i.
            members.push_back(
                {{"version", 1}, {"sha256", support::sha256_hex(maker.payload)}, {"packageJson", maker.payload}});
        }
        // The name pack below refers to maker itself, not to a copy, so the task's payload is
        // saved before it is overwritten. The members had to be built earlier for the same reason:
        // they start from the maker's task manifest.
        std::string task_payload = maker.payload;
        marketplace::testing::SignedReleaseMaker& pack = maker;
        pack.manifest["releaseId"] = "pack1-r1";
        pack.manifest["packageId"] = "pack1";
        pack.manifest["policyVersion"] = "tovik-package-pack-v1";
        pack.manifest["pack"] = signed_members;
        pack.payload = nlohmann::json{{"format", "tovik-task-pack-v1"}, {"version", 1},
                                      {"name", "Price pack"},           {"summary", "Two price tasks."},
                                      {"category", "research"},         {"members", members}}
                           .dump();
        std::string signed_pack = pack.download();
        // Without keep_text the last column is NULL: the receipt still names the pack and its
        // digest but has no signed text to check against.
        sql("INSERT INTO marketplace_signed_pack_receipts (package_id, version, manifest, release_id, digest, name, "
            "signed_json) VALUES ('hosted:pack1', 1, 'm', 'pack1-r1', ?1, 'Price pack', ?2)",
            support::sha256_hex(pack.payload), keep_text ? std::optional<std::string>(signed_pack) : std::nullopt);
        sql("INSERT INTO marketplace_signed_pack_tasks (member_package, member_version, pack, version) "
            "VALUES ('hosted:member1', 1, 'hosted:pack1', 1)");
        // What is installed is the task, so this digest is of the task's payload, while the
        // receipt above carries the pack's.
        sql("INSERT INTO task_library_installations (worker_id, package_id, package_version, reviewed_digest, "
            "installed_at) VALUES ('w2', 'hosted:member1', 1, ?1, 5000)",
            support::sha256_hex(task_payload));
    }
};

TEST_F(UpdateCheckTest, AFreeTaskAsksForItsPackageAloneAndAnswersBothReleases) {
    install_single("w1");
    // Three checks take these in turn: a release, an explicit null for none, and an answer without
    // the release field, which counts as unreadable rather than as no update.
    service.on("GET", "/v1/packages/pkg1/latest", {json_reply(R"({"release":{"id":"rel2","version":2}})"),
                                                   json_reply(R"({"release":null})"), json_reply("{}")});
    nlohmann::json answer = ok("marketplace_check_installed_update", {{"workerId", "w1"}});
    EXPECT_EQ(answer["installed"]["packageId"], "pkg1");
    EXPECT_EQ(answer["installed"]["creatorId"], "creator1");
    EXPECT_EQ(answer["installed"]["digest"], support::sha256_hex(maker.payload));
    EXPECT_EQ(answer["latest"], (nlohmann::json{{"id", "rel2"}, {"version", 2}}));
    EXPECT_TRUE(ok("marketplace_check_installed_update", {{"workerId", "w1"}})["latest"].is_null());
    EXPECT_EQ(refusal("marketplace_check_installed_update", {{"workerId", "w1"}}),
              "The marketplace returned an unreadable update check.");
    // Three requests for three checks: no earlier answer is reused.
    EXPECT_EQ(requests_to("GET", "/v1/packages/pkg1/latest"), 3);
}

TEST_F(UpdateCheckTest, APackTaskIsCheckedAsItsPack) {
    install_pack_member();
    // Routes match on the exact target, so a check that left out or reordered the query would get
    // a 404 and fail here.
    service.on("GET", "/v1/packages/pack1/latest?packs=1&offers=test", {json_reply(R"({"release":null})")});
    nlohmann::json answer = ok("marketplace_check_installed_update", {{"workerId", "w2"}});
    EXPECT_EQ(answer["installed"]["packageId"], "pack1");
    EXPECT_EQ(answer["installed"]["policyVersion"], "tovik-package-pack-v1");
    EXPECT_EQ(requests_to("GET", "/v1/packages/pack1/latest?packs=1&offers=test"), 1);
}

TEST_F(UpdateCheckTest, AWorkerWithoutASignedInstallationIsRefusedBeforeAnyRequest) {
    // With w1 installed, the refusals cannot come from an empty library. Worker w3 exists without
    // an installation and "nobody" is no worker at all, yet both get the same message.
    install_single("w1");
    for (const char* worker : {"w3", "nobody"})
        expect_local_refusal(worker, "Choose an installed marketplace Worker to check for updates.");
}

TEST_F(UpdateCheckTest, APackReceiptWithoutItsSignedTextIsRefused) {
    install_pack_member(false);
    expect_local_refusal("w2",
                         "This installation predates signed pack update checks. Choose View marketplace pack and add "
                         "the original version once to restore its receipt.");
}

TEST_F(UpdateCheckTest, APackThatDoesNotListTheTaskIsRefused) {
    install_pack_member(true, false);
    expect_local_refusal("w2", "This Worker's receipt could not be matched to its original signed pack.");
}

TEST_F(UpdateCheckTest, AReceiptSignedByAKeyNoLongerTrustedIsRefused) {
    install_single("w1");
    // The key was trusted when the task was installed. With the key list now empty the check must
    // fail, so trust is judged at the time of the check and not remembered from the installation.
    install_trust_document_for_tests(R"({"schemaVersion":1,"keys":[]})");
    // Uses call rather than refusal because only the fact of an error is tested, not its wording.
    std::string answer = call("marketplace_check_installed_update", {{"workerId", "w1"}});
    EXPECT_TRUE(answer.starts_with("error:")) << answer;
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(UpdateCheckTest, AnUnconfiguredBuildChecksTheReceiptThenSaysItHasNoService) {
    install_single("w1");
    install_marketplace_client_for_tests(nullptr);
    EXPECT_EQ(refusal("marketplace_check_installed_update", {{"workerId", "w1"}}),
              "Marketplace accounts are not available in this build yet.");
    // Worker w1 has a good receipt and gets as far as the missing service. Worker w3 is refused
    // for its installation although the service is missing here too, which shows that the receipt
    // is looked at first.
    EXPECT_EQ(refusal("marketplace_check_installed_update", {{"workerId", "w3"}}),
              "Choose an installed marketplace Worker to check for updates.");
}

}  // namespace
}  // namespace tovik::marketplace::hosted::testing
