// Packs of the user's own library releases: saving new versions over the one the editor
// started from, replayed requests, every refusal leaving the store as it was, listing the
// current drafts and removing a version.

#include <gtest/gtest.h>

#include "library_release_store.h"
#include "records/marketplace/library_views.h"
#include "support/crypto.h"

namespace tovik::marketplace {
namespace {

using nlohmann::json;

// Gives each test a store that already holds two releases published by the user, the smallest
// number a pack may have. Their texts are kept as members because the manifest check hashes the
// very same strings.
class PackSaving : public testing::LibraryReleaseStore {
protected:
    std::string first;
    std::string second;

    void SetUp() override {
        // The base fixture has to be set up first, since add_release writes into the store.
        LibraryReleaseStore::SetUp();
        first = release_text("Watch deals");
        second = release_text("Watch offers");
        add_release("pkg-a", 1, first);
        add_release("pkg-b", 2, second);
    }

    static json pack_input(json changes = json::object()) {
        json input = {{"name", "Deal kit"},
                      {"summary", "Two deal watchers."},
                      {"category", "research"},
                      {"items", {{{"packageId", "pkg-a"}, {"packageVersion", 1}}, {{"packageId", "pkg-b"}, {"packageVersion", 2}}}}};
        // Overrides whole top-level keys without merging into them, so a test that passes "items"
        // replaces the full list, and one that passes "id" turns a new pack into the next version
        // of an existing one.
        input.update(changes);
        return input;
    }

    // A null expected version goes with a first save, which has no id. Later versions pass an id
    // in the input and the version they were edited from. A null request means the save leaves no
    // receipt and cannot be replayed.
    json save(json input, json expected = nullptr, json request = nullptr) {
        return ok("save_marketplace_pack", {{"input", input}, {"expectedVersion", expected}, {"requestId", request}});
    }
};

TEST_F(PackSaving, EachSaveWritesTheNextDraftAndSupersedesTheOneBefore) {
    // The currency is trimmed and put in capitals, so " eur " is stored as EUR. A price of zero is
    // allowed; only negative ones are refused. The input names no license, so single_account below
    // is the default.
    json v1 = save(pack_input({{"currency", " eur "}, {"priceMinor", 0}}));
    EXPECT_EQ(v1["version"], 1);
    EXPECT_EQ(v1["status"], "draft");
    EXPECT_EQ(v1["visibility"], "private");
    EXPECT_EQ(v1["currency"], "EUR");
    EXPECT_EQ(v1["priceMinor"], 0);
    EXPECT_EQ(v1["licenseType"], "single_account");
    EXPECT_EQ(v1["commercialState"], "not_connected");
    EXPECT_EQ(v1["saleReady"], false);
    EXPECT_EQ(v1["createdAt"], v1["updatedAt"]);
    std::string id = v1["id"];
    EXPECT_TRUE(id.starts_with("marketplace-pack_"));

    // The manifest names each release by the digest of its stored text, in item order.
    json manifest = json::parse(text("SELECT manifest_json FROM task_marketplace_packs WHERE id=?1", id));
    EXPECT_EQ(manifest["releaseDigests"], json({support::sha256_hex(first), support::sha256_hex(second)}));
    EXPECT_EQ(manifest["schemaVersion"], 2);
    // The digest is taken over the manifest text exactly as stored, not over a parsed and
    // rewritten copy. The query needs no condition because the store holds a single pack row at
    // this point; it has to run before version 2 is saved.
    EXPECT_EQ(v1["contentDigest"], support::sha256_hex(text("SELECT manifest_json FROM task_marketplace_packs")));

    json swapped = pack_input({{"id", id}});
    // Item order is part of what the user saves, so after the swap pkg-b has to come back first.
    std::swap(swapped["items"][0], swapped["items"][1]);
    json v2 = save(swapped, 1);
    EXPECT_EQ(v2["version"], 2);
    EXPECT_EQ(v2["items"][0]["packageId"], "pkg-b");
    EXPECT_NE(v2["contentDigest"], v1["contentDigest"]);
    // The earlier version stays in the table and only its status changes, so two rows exist while
    // the list below shows one.
    EXPECT_EQ(text("SELECT status FROM task_marketplace_packs WHERE version=1"), "superseded");

    // The editor of version 1 is stale now, and the page tells that failure by its code.
    EXPECT_EQ(failure("save_marketplace_pack", {{"input", pack_input({{"id", id}})}, {"expectedVersion", 1}}),
              json({{"code", "pack_changed"},
                    {"message", "This pack has changed. Reopen the latest saved version before editing it."}}));

    json listed = ok("list_marketplace_packs", json::object());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["version"], 2);

    // Removing succeeds twice and keeps the first removal time; a superseded version stays.
    ok("remove_marketplace_pack", {{"id", id}, {"version", 2}});
    // Plants a time that no real removal would write. If the second removal touched the row again,
    // the 5 would be gone, however close together the two calls run.
    sql("UPDATE task_marketplace_packs SET updated_at=5 WHERE version=2");
    ok("remove_marketplace_pack", {{"id", id}, {"version", 2}});
    EXPECT_EQ(number("SELECT updated_at FROM task_marketplace_packs WHERE version=2"), 5);
    EXPECT_EQ(refused("remove_marketplace_pack", {{"id", id}, {"version", 1}}), "This pack is no longer available.");
    EXPECT_EQ(ok("list_marketplace_packs", json::object()), json::array());
    // A removed pack takes no new version.
    EXPECT_EQ(failure("save_marketplace_pack", {{"input", pack_input({{"id", id}})}, {"expectedVersion", 2}})["code"],
              "pack_changed");
}

// The dump is taken once, after the extra releases are added, and compared after each row, so a
// refusal that left anything behind shows up in the row that caused it.
TEST_F(PackSaving, EveryRefusalLeavesTheStoreAsItWas) {
    add_release("downloaded", 1, release_text("Bought"), "downloaded", "Marketplace");
    // Written directly because the stored text must be valid JSON that is not a task. It is found
    // when the pack is saved and reported as an unsupported format.
    sql("INSERT INTO task_marketplace_packages (id, version, category, name, summary, package_json, created_at, "
        "updated_at) VALUES ('broken', 1, 'x', 'x', 'x', '{\"not\":\"a task\"}', 1, 1)");
    struct Case {
        const char* name;
        // Merged over a valid input, and each row departs from it in one respect, so the sentence
        // can have only that cause. In "same task twice" the second entry asks for version 2 of
        // pkg-a, which was never added: the duplicate sentence shows that tasks are matched by
        // package alone and before the releases are looked up. In "missing release" pkg-b exists,
        // but only as version 2, so the exact version is required.
        json changes;
        // Null except in the last row, where an expected version without an id cannot refer to any
        // saved pack and is treated as a stale edit.
        json expected_version;
        std::string sentence;
    } cases[] = {
        {"blank name", {{"name", "  "}}, nullptr, "Pack name is required"},
        {"blank category", {{"category", ""}}, nullptr, "Pack category is required"},
        {"one task", {{"items", {{{"packageId", "pkg-a"}, {"packageVersion", 1}}}}}, nullptr,
         "Choose at least two tasks for a pack."},
        {"same task twice",
         {{"items", {{{"packageId", "pkg-a"}, {"packageVersion", 1}}, {{"packageId", "pkg-a"}, {"packageVersion", 2}}}}},
         nullptr, "A pack cannot include the same task twice."},
        {"four-letter currency", {{"currency", "EURO"}}, nullptr, "Use a three-letter currency such as USD."},
        {"currency with a digit", {{"currency", "US1"}}, nullptr, "Use a three-letter currency such as USD."},
        {"negative price", {{"priceMinor", -1}}, nullptr, "Price cannot be negative."},
        {"license in other case", {{"licenseType", "Business"}}, nullptr, "Choose a supported pack license."},
        {"missing release",
         {{"items", {{{"packageId", "pkg-a"}, {"packageVersion", 1}}, {{"packageId", "pkg-b"}, {"packageVersion", 9}}}}},
         nullptr, "One of the selected tasks is no longer available."},
        {"marketplace download",
         {{"items", {{{"packageId", "pkg-a"}, {"packageVersion", 1}}, {{"packageId", "downloaded"}, {"packageVersion", 1}}}}},
         nullptr, "A sellable pack may contain only tasks you published."},
        {"unreadable release",
         {{"items", {{{"packageId", "pkg-a"}, {"packageVersion", 1}}, {{"packageId", "broken"}, {"packageVersion", 1}}}}},
         nullptr, "This release uses an unsupported format."},
        {"local path in the summary", {{"summary", "See /home/me/notes.txt"}}, nullptr,
         "This pack contains non-portable information."},
        {"version without id", json::object(), 1,
         "This pack has changed. Reopen the latest saved version before editing it."},
    };
    std::string before = dump();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json answer = failure("save_marketplace_pack", {{"input", pack_input(c.changes)}, {"expectedVersion", c.expected_version}});
        // A failure comes back either as an object with a code and a message or as a bare
        // sentence; both are reduced to the sentence here.
        EXPECT_EQ(answer.is_object() ? answer["message"] : answer, c.sentence);
        EXPECT_EQ(dump(), before);
    }
}

TEST_F(PackSaving, ARepeatedRequestAnswersItsFirstSaveAndAnotherIntentIsRefused) {
    // Mixes capital and small hexadecimal digits on purpose, as both are valid in an ID.
    const std::string request = "0A1B2C3D-4e5f-6789-abcd-EF0123456789";
    json v1 = save(pack_input(), nullptr, request);
    // Sent without a request ID, so this save adds no receipt. The count at the end depends on it.
    json v2 = save(pack_input({{"id", v1["id"]}}), 1);
    std::string after_second = dump();
    // The replay answers version 1 although version 2 superseded it, and writes nothing.
    json replay = save(pack_input(), nullptr, request);
    EXPECT_EQ(replay["version"], 1);
    EXPECT_EQ(replay["status"], "superseded");
    EXPECT_EQ(dump(), after_second);
    // The name differs only by a trailing space, yet that is already another intent: the input is
    // compared closely enough to notice it.
    EXPECT_EQ(refused("save_marketplace_pack", {{"input", pack_input({{"name", "Deal kit "}})}, {"requestId", request}}),
              "This request belongs to a different pack save.");
    // In turn: empty, a last group one digit short, one digit too long, the right length with the
    // first hyphen one place late, and the right length with a final letter that is not
    // hexadecimal. Checking the length or the digits alone would let some of these through.
    for (const char* shape : {"", "0a1b2c3d-4e5f-6789-abcd-ef012345678", "0a1b2c3d-4e5f-6789-abcd-ef01234567890",
                              "0a1b2c3d4-e5f-6789-abcd-ef0123456789", "0a1b2c3d-4e5f-6789-abcd-ef012345678g"}) {
        SCOPED_TRACE(shape);
        EXPECT_EQ(refused("save_marketplace_pack", {{"input", pack_input()}, {"requestId", shape}}),
                  "Invalid library save request ID.");
    }
    EXPECT_EQ(dump(), after_second);
    // A failed request leaves no receipt, so its corrected form may reuse the ID.
    const std::string other = "11111111-2222-3333-4444-555555555555";
    refused("save_marketplace_pack", {{"input", pack_input({{"priceMinor", -5}})}, {"requestId", other}});
    // The input has no id, so this starts a second pack at version 1 although the first one has
    // reached version 2.
    EXPECT_EQ(save(pack_input(), nullptr, other)["version"], 1);
    // One receipt for each ID that led to a save. The replay, the refused requests and the save
    // without an ID add none.
    EXPECT_EQ(number("SELECT COUNT(*) FROM task_library_save_receipts"), 2);
    EXPECT_EQ(v2["version"], 2);
}

// A saved pack, a repeated save and the list answer each pack with its keys in the
// declared order.
TEST_F(PackSaving, PacksKeepTheirDeclaredKeyOrder) {
    json body = {{"input", pack_input()}, {"requestId", "11111111-2222-3333-4444-555555555555"}};
    // The same body goes out twice, so the second answer is a replay. A new save and a replay must
    // both write their keys in the same order.
    for (const char* attempt : {"new", "repeated"}) {
        SCOPED_TRACE(attempt);
        workers::testing::Answer answer = call("save_marketplace_pack", body.dump());
        ASSERT_TRUE(answer.ok) << answer.error;
        // Works on the raw answer text, because parsing into nlohmann::json would sort the keys by
        // name and hide their order.
        expect_declared_order<records::MarketplacePack>(answer.text);
        EXPECT_TRUE(answer.text.starts_with(R"({"id":"marketplace-pack_)"));
    }
    workers::testing::Answer listed = call("list_marketplace_packs", "{}");
    expect_declared_order<std::vector<records::MarketplacePack>>(listed.text);
    EXPECT_NE(listed.text.find(R"("items":[{"packageId":"pkg-a","packageVersion":1},)"), std::string::npos);
}

TEST_F(PackSaving, TheLastVersionNumberTakesNoSuccessor) {
    json v1 = save(pack_input());
    sql("PRAGMA foreign_keys=OFF");
    sql("UPDATE task_marketplace_packs SET version=4294967295");
    sql("UPDATE task_marketplace_pack_items SET pack_version=4294967295");
    sql("PRAGMA foreign_keys=ON");
    // 4294967295 is the largest unsigned 32-bit number, and adding one would wrap to 0. The
    // expected version equals the stored one, so the save gets past the stale check and is refused
    // for the limit itself.
    EXPECT_EQ(refused("save_marketplace_pack", {{"input", pack_input({{"id", v1["id"]}})}, {"expectedVersion", 4294967295u}}),
              "Pack version limit reached");
}

}  // namespace
}  // namespace tovik::marketplace
