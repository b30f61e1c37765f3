// The user's own packs leaving the editor: the review binding every member's text,
// installing the members as drafts once per pack version, the pack file written to
// Downloads and read back, and the hostile pack files that inspection refuses.

#include <gtest/gtest.h>

#include "library_release_store.h"
#include "records/engine/json_forms.h"
#include "records/marketplace/release_records.h"
#include "support/crypto.h"

namespace tovik::marketplace {
namespace {

using nlohmann::json;

// A saved pack of two releases with different versions, 1 and 2, so an answer that mixed up the
// members or used the pack's version for theirs would show.
class PrivatePacks : public testing::LibraryReleaseStore {
protected:
    // The exact member texts, needed to compute the fingerprints that reviews, exports and
    // inspections must report.
    std::string first;
    std::string second;
    // Chosen by the save command and read from its answer, so SetUp must save the pack before pack
    // or pack_refused can be used.
    std::string pack_id;

    void SetUp() override {
        LibraryReleaseStore::SetUp();
        first = release_text("Watch deals");
        second = release_text("Watch offers");
        // Both releases have to be in the library before the save, since the pack's items name
        // them by id and version.
        add_release("pkg-a", 1, first);
        add_release("pkg-b", 2, second);
        json saved = ok("save_marketplace_pack",
                        {{"input",
                          {{"name", "Deal kit"},
                           {"summary", "Two deal watchers."},
                           {"category", "research"},
                           {"items",
                            {{{"packageId", "pkg-a"}, {"packageVersion", 1}},
                             {{"packageId", "pkg-b"}, {"packageVersion", 2}}}}}}});
        pack_id = saved["id"];
    }

    // Runs a command on version 1 of the pack. Keys in `more` are merged last, so they add to the
    // id and version or replace them.
    json pack(const std::string& command, json more = json::object()) {
        json body = {{"id", pack_id}, {"version", 1}};
        body.update(more);
        return ok(command, body);
    }
    // The same request for a command that must fail; it returns the refusal sentence.
    std::string pack_refused(const std::string& command, json more = json::object()) {
        json body = {{"id", pack_id}, {"version", 1}};
        body.update(more);
        return refused(command, body);
    }

    // Compared as a difference, so workers the base fixture may already hold do not matter.
    int64_t worker_count() { return number("SELECT COUNT(*) FROM workers"); }
};

// Follows one pack version through review, a refused install, an install, a retry, and then the
// deletion and renaming of the tasks it made.
TEST_F(PrivatePacks, InstallingMakesOneDraftPerMemberOncePerPackVersion) {
    json review = pack("review_private_pack");
    ASSERT_EQ(review["members"].size(), 2u);
    EXPECT_EQ(review["members"][0]["name"], "Watch deals");
    EXPECT_EQ(review["members"][1]["packageId"], "pkg-b");
    EXPECT_EQ(review["members"][1]["version"], 2);
    // A member's fingerprint is the SHA-256 of its stored release text, byte for byte.
    EXPECT_EQ(review["members"][1]["sha256"], support::sha256_hex(second));
    EXPECT_EQ(review["installed"], json::array());

    // Comparing the whole store before and after shows that the refusal left no partial draft or
    // installation record.
    std::string before = dump();
    // The digest has the length of a real one but matches no review, so the refusal comes from the
    // comparison.
    EXPECT_EQ(pack_refused("install_private_pack", {{"reviewedDigest", std::string(64, 'a')}}),
              "This pack changed since you reviewed it. Review it again before installing.");
    EXPECT_EQ(dump(), before);

    int64_t workers = worker_count();
    json installed = pack("install_private_pack", {{"reviewedDigest", review["digest"]}});
    ASSERT_EQ(installed["installed"].size(), 2u);
    EXPECT_EQ(worker_count(), workers + 2);
    for (const json& task : installed["installed"])
        EXPECT_EQ(text("SELECT status FROM workers WHERE id=?1", task["workerId"].get<std::string>()), "draft");
    EXPECT_EQ(installed["installed"][1]["name"], "Watch offers");

    // A retried installation answers the same tasks and adds none; the review shows them.
    EXPECT_EQ(pack("install_private_pack", {{"reviewedDigest", review["digest"]}})["installed"], installed["installed"]);
    EXPECT_EQ(worker_count(), workers + 2);
    std::string removed = installed["installed"][0]["workerId"];
    // Deleting a draft does not remove it from the installed list: entry 0 stays with a null
    // workerId, and entry 1 keeps its place and its worker.
    sql("DELETE FROM workers WHERE id=?1", removed);
    json again = pack("review_private_pack");
    EXPECT_EQ(again["installed"][0]["workerId"], nullptr);
    EXPECT_EQ(again["installed"][1]["workerId"], installed["installed"][1]["workerId"]);
    // Each installed task is named as its draft is now, not as the package that made it.
    std::string kept = installed["installed"][1]["workerId"];
    sql("UPDATE workers SET name='Watch offers 2' WHERE id=?1", kept);
    EXPECT_EQ(pack("review_private_pack")["installed"][1]["name"], "Watch offers 2");
    // The deleted task has no current name to read, so its entry still shows the name it was
    // installed under.
    EXPECT_EQ(pack("review_private_pack")["installed"][0]["name"], "Watch deals");
}

// The digest binds the members' texts and not just their ids and versions, so a text replaced
// under the same version makes the review stale.
TEST_F(PrivatePacks, AMemberChangedOrRemovedAfterTheReviewInstallsNothing) {
    json review = pack("review_private_pack");
    // Another release text under the same version (as a restored store might hold).
    sql("UPDATE task_marketplace_packages SET package_json=?1 WHERE id='pkg-b'", release_text("Watch offers again"));
    std::string before = dump();
    EXPECT_EQ(pack_refused("install_private_pack", {{"reviewedDigest", review["digest"]}}),
              "This pack changed since you reviewed it. Review it again before installing.");
    EXPECT_EQ(dump(), before);

    // The other member still has its replaced text here, so the old digest would fail too; the
    // install reports the unavailable release instead.
    sql("UPDATE task_marketplace_packages SET status='deleted' WHERE id='pkg-a'");
    // Taken again because the deletion itself changed the store; the earlier dump would no longer
    // match.
    before = dump();
    EXPECT_EQ(pack_refused("review_private_pack"), "This library release is no longer available.");
    EXPECT_EQ(pack_refused("install_private_pack", {{"reviewedDigest", review["digest"]}}),
              "This library release is no longer available.");
    EXPECT_EQ(dump(), before);
    // An id that was never saved gets the same answer as a removed pack.
    EXPECT_EQ(refused("review_private_pack", {{"id", "nope"}, {"version", 1}}),
              "This pack was removed. Review its tasks before saving again.");
}

// Goes full circle: the export's review digest must equal the hash of the file written, and
// inspecting that file must give the same digest and members again.
TEST_F(PrivatePacks, TheExportedFileIsTheReviewedDocumentAndInspectsAsThePack) {
    json review = pack("review_private_pack_export");
    EXPECT_EQ(pack_refused("export_private_pack", {{"reviewedDigest", std::string(64, 'b')}}),
              "This pack changed since you reviewed it. Review it again before exporting.");
    // A stale digest is refused before any file appears in Downloads.
    EXPECT_TRUE(downloaded().empty());

    json exported = pack("export_private_pack", {{"reviewedDigest", review["digest"]}});
    std::string name = exported["fileName"];
    EXPECT_TRUE(name.starts_with("task-package_") && name.ends_with(".tovik-pack.json")) << name;
    std::string file = file_text(downloads / name);
    // The review digest covers the file's exact bytes, so any change of formatting between review
    // and export would fail here.
    EXPECT_EQ(support::sha256_hex(file), review["digest"]);

    records::PortablePack document = MUST(records::read_portable_pack(file));
    EXPECT_EQ(document.format, "tovik-task-pack-v1");
    EXPECT_EQ(document.name, "Deal kit");
    ASSERT_EQ(document.members.size(), 2u);
    EXPECT_EQ(document.members[0].package_json, first);
    EXPECT_EQ(document.members[1].version, 2u);

    json inspected = ok("inspect_portable_pack", {{"raw", file}});
    EXPECT_EQ(inspected["digest"], review["digest"]);
    EXPECT_EQ(inspected["name"], "Deal kit");
    ASSERT_EQ(inspected["members"].size(), 2u);
    // Inspection gets only the raw file text, so the names and fingerprints it reports must come
    // from the file and still agree with the library's review.
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(inspected["members"][i]["name"], review["members"][i]["name"]);
        EXPECT_EQ(inspected["members"][i]["sha256"], review["members"][i]["sha256"]);
    }
}

// A pack file holds at most 25 tasks, so a larger pack is still reviewed for installation
// but is not exported as a file its own reader would refuse.
TEST_F(PrivatePacks, APackOfMoreTasksThanAFileHoldsIsNotExported) {
    json items = json::array();
    // Indexes 0 to 25 make 26 members, one more than a file may hold. Each gets its own text,
    // "Watch 0" to "Watch 25", so no member repeats another.
    for (int index = 0; index < 26; ++index) {
        std::string id = "pkg-many-" + std::to_string(index);
        add_release(id, 1, release_text("Watch " + std::to_string(index)));
        items.push_back({{"packageId", id}, {"packageVersion", 1}});
    }
    json saved = ok("save_marketplace_pack", {{"input",
                                               {{"name", "Large kit"},
                                                {"summary", "Many watchers."},
                                                {"category", "research"},
                                                {"items", items}}}});
    json body = {{"id", saved["id"]}, {"version", 1}};
    EXPECT_EQ(ok("review_private_pack", body)["members"].size(), 26u);
    EXPECT_EQ(refused("review_private_pack_export", body), "A portable pack can include up to 25 tasks.");
    // The refusal already comes at the export review, and nothing has been written to Downloads.
    EXPECT_TRUE(downloaded().empty());
}

// A pack document of the given member texts, each member's fingerprint made to match.
std::string pack_file(const std::vector<std::string>& members, const std::string& format = "tovik-task-pack-v1") {
    // Document and members all get version 1, and the hashes are computed from the texts given, so
    // a case built here fails for the fault it was given and not for a wrong fingerprint.
    records::PortablePack pack{format, 1, "Given", "A pack someone sent.", "research", {}};
    for (const std::string& member : members)
        pack.members.push_back({1, support::sha256_hex(member), member});
    return records::write_text(pack);
}

// Each case starts from a valid release or pack and spoils one thing, so the sentence returned
// shows which check refused it.
TEST_F(PrivatePacks, HostilePackFilesAreRefusedAndWriteNothing) {
    json task = json::parse(first);
    json with_secret = task;
    with_secret["steps"][0]["config"]["password"] = "hunter2hunter2";
    // The address everywhere the task names it, so only the address is wrong.
    std::string private_site = first;
    // Searches from the start each time until the address is gone; 19 is the length of the text
    // being replaced. The loop ends because the replacement does not contain the searched address.
    for (size_t at; (at = private_site.find("https://example.com")) != std::string::npos;)
        private_site.replace(at, 19, "http://192.168.1.20");

    std::string good = pack_file({first, second});
    json changed = json::parse(good);
    // Uses the real fingerprint of the other member, so the value is well formed and only fails to
    // match its own text.
    changed["members"][1]["sha256"] = support::sha256_hex(first);
    json version_zero = json::parse(good);
    version_zero["members"][0]["version"] = 0;
    json extra_key = json::parse(good);
    // A harmless extra key at the top level: the reader refuses keys it does not know instead of
    // ignoring them.
    extra_key["packageId"] = "pkg-a";

    const std::string fingerprint = "An included task differs from its recorded fingerprint or has an invalid version.";
    struct Case {
        const char* name;
        std::string raw;
        std::string sentence;
    };
    // The first case pads a valid pack with spaces to 1,048,577 bytes, one over the limit.
    // Trailing spaces keep the JSON valid, so only the size can be refused.
    const Case cases[] = {
        {"over 1 MiB", good + std::string(1'048'577 - good.size(), ' '), "Choose a pack file of 1 MiB or less."},
        {"not JSON", "{\"format\":", "The pack file is unreadable."},
        {"one task's export", first,
         "This file is a private task export, not a pack file. Private task exports are for creator review."},
        {"an extra key", extra_key.dump(), "The pack file is unreadable."},
        {"another format", pack_file({first, second}, "tovik-task-pack-v2"), "This pack file uses an unsupported format."},
        {"one member", pack_file({first}), "A pack file must hold 2 to 25 tasks."},
        {"a changed digest", changed.dump(), fingerprint},
        {"version 0", version_zero.dump(), fingerprint},
        {"the same task twice", pack_file({first, first}), "A pack cannot include the same task twice."},
        {"a secret in a step", pack_file({first, with_secret.dump()}),
         "This release contains a private reference or secret and cannot be installed."},
        {"a private address", pack_file({private_site, second}),
         "Declared website permissions require public addresses, without local or private destinations."},
        {"a member that is no task", pack_file({first, R"({"name":"x"})"}), "This release uses an unsupported format."},
    };
    // One dump covers the whole loop, since inspecting a file must not write to the store,
    // whatever the outcome.
    std::string before = dump();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refused("inspect_portable_pack", {{"raw", c.raw}}), c.sentence);
    }
    EXPECT_EQ(dump(), before);
    // The limit is inclusive.
    EXPECT_EQ(ok("inspect_portable_pack", {{"raw", good + std::string(1'048'576 - good.size(), ' ')}})["members"].size(),
              2u);
}

}  // namespace
}  // namespace tovik::marketplace
