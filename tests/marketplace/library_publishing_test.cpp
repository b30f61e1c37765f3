// Publishing the website monitor to the local library: the review's digest is what a save
// must present, revisions need the version the user saw and release notes, a repeated
// request answers its first save, and every refusal leaves the store as it was.

#include <gtest/gtest.h>

#include "library_release_store.h"
#include "records/marketplace/library_views.h"
#include "support/crypto.h"

namespace tovik::marketplace {
namespace {

using nlohmann::json;

class LibraryPublishing : public testing::LibraryReleaseStore {
protected:
    // Reviews w1, leaving input records out by default. publish_body sends no includeInputRecords,
    // so a digest from the default review is the one its saves are checked against.
    json review(bool include = false) {
        return ok("review_library_release_source", {{"workerId", "w1"}, {"includeInputRecords", include}});
    }
    // Builds a save of w1: the worker ID is put into the input here, so a case passes just the
    // fields it is about. A null request ID makes a save that no later request can repeat.
    json publish_body(json input, const std::string& digest, json request = nullptr) {
        input["workerId"] = "w1";
        return {{"input", input}, {"reviewedSource", digest}, {"requestId", request}};
    }
};

TEST_F(LibraryPublishing, AReviewedTaskIsSavedThenRevisedAndExported) {
    json reviewed = review();
    std::string digest = reviewed["digest"];
    // Two reviews of an unchanged task give the same digest. The saves below rely on this, since
    // one digest is presented for version 1 and again for version 2.
    EXPECT_EQ(review()["digest"], digest);
    EXPECT_EQ(reviewed["steps"].size(), 3u);
    EXPECT_EQ(reviewed["hasSavedDraft"], false);  // the open draft is a scratch one
    EXPECT_EQ(reviewed["planVersion"], 1);

    json entry = ok("publish_task_to_marketplace", publish_body({{"summary", "Reads deals."}}, digest));
    EXPECT_EQ(entry["version"], 1);
    EXPECT_EQ(entry["name"], "Watcher");
    EXPECT_EQ(entry["author"], "You");
    EXPECT_EQ(entry["sourceWorkerId"], "w1");
    EXPECT_EQ(entry["stepCount"], 3);
    std::string id = entry["id"];
    EXPECT_TRUE(id.starts_with("marketplace-task_"));

    // A revision must name the latest version and say what changed.
    json revision = {{"packageId", id}, {"expectedVersion", 1}};
    EXPECT_EQ(refused("publish_task_to_marketplace", publish_body(revision, digest)),
              "Describe what changed in this release.");
    // The padding is deliberate: the stored package is expected to hold "Reads offers too."
    // without the spaces at either end.
    revision["releaseNotes"] = "  Reads offers too.  ";
    json second = ok("publish_task_to_marketplace", publish_body(revision, digest));
    EXPECT_EQ(second["version"], 2);
    EXPECT_EQ(json::parse(text("SELECT package_json FROM task_marketplace_packages WHERE version=2"))["releaseNotes"],
              "Reads offers too.");
    // The body is the one that just succeeded. It still says expectedVersion 1 while the latest is
    // now 2, so a stale page cannot add version 3 unseen.
    EXPECT_EQ(refused("publish_task_to_marketplace", publish_body(revision, digest)),
              "The latest release has changed. Refresh the library before saving a new version.");

    // The export is asked for with the SHA-256 of the stored text, computed here from the row
    // itself. The file must then equal that text byte for byte; writing the JSON out afresh could
    // change its digest.
    std::string package = text("SELECT package_json FROM task_marketplace_packages WHERE version=2");
    json exported = ok("export_marketplace_release",
                       {{"packageId", id}, {"version", 2}, {"reviewedDigest", support::sha256_hex(package)}});
    EXPECT_EQ(file_text(exported["path"].get<std::string>()), package);
}

TEST_F(LibraryPublishing, EveryRefusalLeavesTheStoreAsItWas) {
    std::string digest = review()["digest"];
    add_worker({.id = "w2"});
    add_release("theirs", 1, release_text("Theirs"));
    // add_release writes w1 as the source of every row. Without this update the entry would belong
    // to the task being published, and the ownership case below would not be refused for its
    // owner.
    sql("UPDATE task_marketplace_packages SET source_worker_id='w2' WHERE id='theirs'");
    // A row holds one body and the sentence it must be refused with. Apart from the first, the
    // rows present the current digest, so it is the field named in the row that causes the
    // refusal. The emoji row shows how names are measured: the emoji is one code point but two
    // UTF-16 units, so 199 letters and the emoji make 201 units, though just 200 code points.
    struct Case {
        const char* name;
        json body;
        std::string sentence;
    } cases[] = {
        {"changed since the review", publish_body(json::object(), std::string(64, '0')),
         "The applied task changed. Refresh the plan and review its steps before saving."},
        {"revision of another task's entry", publish_body({{"packageId", "theirs"}, {"expectedVersion", 1}}, digest),
         "Only the original task can release a revision of this library entry."},
        {"revision without an entry", publish_body({{"expectedVersion", 1}}, digest),
         "Choose a library entry before releasing a revision."},
        {"blank name", publish_body({{"name", " "}}, digest), "Marketplace name must contain 1 to 200 characters."},
        {"name of 201 units", publish_body({{"name", std::string(199, 'n') + "\xF0\x9F\x98\x80"}}, digest),
         "Marketplace name must contain 1 to 200 characters."},
        {"credential in the summary", publish_body({{"summary", "token sk-abcdefghijklmnopqrstuvwx"}}, digest),
         "Remove private references or credentials from Marketplace summary before sharing it."},
        {"local path in the notes", publish_body({{"releaseNotes", "See /home/me/a.txt"}}, digest),
         "Remove local file references or credentials from the release notes before sharing."},
        {"notes of 2,001 characters", publish_body({{"releaseNotes", std::string(2001, 'x')}}, digest),
         "Keep release notes under 2,000 characters."},
        {"bad request ID", publish_body(json::object(), digest, "not-an-id"), "Invalid library save request ID."},
    };
    // Taken after the setup rows are written and compared after each case, so a case that writes
    // is named by its trace and cannot hide behind a later one.
    std::string before = dump();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refused("publish_task_to_marketplace", c.body), c.sentence);
        EXPECT_EQ(dump(), before);
    }
    // The accepted side of the name limit: 198 letters and the emoji are 200 UTF-16 units. They
    // are also 202 bytes, so a limit counted in bytes would refuse this name. The success shows as
    // well that the task could be published while the cases above were refused.
    EXPECT_EQ(ok("publish_task_to_marketplace", publish_body({{"name", std::string(198, 'n') + "\xF0\x9F\x98\x80"}}, digest))["version"], 1);
}

TEST_F(LibraryPublishing, ARepeatedRequestAnswersItsFirstSave) {
    std::string digest = review()["digest"];
    // The last group is in capitals, so an ID with upper-case hex digits has to be accepted.
    const std::string request = "aaaaaaaa-bbbb-cccc-dddd-EEEEEEEEEEEE";
    json first = ok("publish_task_to_marketplace", publish_body(json::object(), digest, request));
    // The dump covers the save receipts as well as the packages, so the repeated request may add
    // neither a second release nor a second receipt.
    std::string after = dump();
    json again = ok("publish_task_to_marketplace", publish_body(json::object(), digest, request));
    EXPECT_EQ(again["id"], first["id"]);
    EXPECT_EQ(dump(), after);
    // The flag stands beside "input" in the body, not inside it. The same request ID with another
    // setting must be refused: answering with the first save would tell the user that a listing
    // they did not ask for was saved.
    json changed = publish_body(json::object(), digest, request);
    changed["includeInputRecords"] = true;
    EXPECT_EQ(refused("publish_task_to_marketplace", changed),
              "This save request belongs to different listing settings.");
    // Once the saved release is deleted, repeating the request neither brings it back nor saves a
    // new one. The failure is a {code, message} object here, so it is read through failure and
    // compared whole.
    sql("UPDATE task_marketplace_packages SET status='deleted'");
    EXPECT_EQ(failure("publish_task_to_marketplace", publish_body(json::object(), digest, request)),
              json({{"code", "release_removed"},
                    {"message", "This saved version was removed. Review the task before saving again."}}));
}

// A saved entry, and the same entry answered again for a repeated request, come with their
// keys in the declared order, as the library listing writes them.
TEST_F(LibraryPublishing, TheSavedEntryKeepsItsDeclaredKeyOrder) {
    std::string digest = review()["digest"];
    json body = publish_body({{"setupNotes", "Sign in first."}}, digest, "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee");
    // Both passes send the same body with the same request ID. The first one saves, the second is
    // answered from that save, and the two answers may be written along different paths.
    for (const char* attempt : {"new", "repeated"}) {
        SCOPED_TRACE(attempt);
        // The answer's text is used because a parsed json value would have its keys sorted and
        // could not show the declared order.
        workers::testing::Answer answer = call("publish_task_to_marketplace", body.dump());
        ASSERT_TRUE(answer.ok) << answer.error;
        // Reads the answer into the record and writes it again; equal texts mean that the keys,
        // their order and their formatting are the record's own.
        expect_declared_order<records::LibraryEntry>(answer.text);
        EXPECT_TRUE(answer.text.starts_with(R"({"setupNotes":"Sign in first.","id":"marketplace-task_)"));
    }
}

// A key given twice in the input is refused before anything runs, not read as its last
// value; a key the input does not know is skipped however often it comes.
TEST_F(LibraryPublishing, ARepeatedInputKeyIsRefused) {
    std::string digest = review()["digest"];
    const std::string before = dump();
    // The bodies are put together as text because a json object cannot hold a key twice. Each case
    // supplies the inside of the input object, and this tail closes it and adds the digest.
    const std::string rest = R"(},"reviewedSource":")" + digest + R"("})";
    // The repeated keys need not be neighbours, as the "task" row shows with a summary between
    // them. A null counts as a given value too, so null followed by 1 is a duplicate and not a
    // field filled in late.
    struct Case {
        const char* name;
        std::string input;
        std::string error;
    } cases[] = {
        {"name", R"("workerId":"w1","name":"Deals","name":"Offers")", "duplicate field `name`"},
        {"task", R"("workerId":"w2","summary":"Reads.","workerId":"w1")", "duplicate field `workerId`"},
        {"null and a value", R"("workerId":"w1","expectedVersion":null,"expectedVersion":1)",
         "duplicate field `expectedVersion`"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        workers::testing::Answer answer = call("publish_task_to_marketplace", R"({"input":{)" + c.input + rest);
        EXPECT_EQ(answer.error, "invalid args `input` for command `publish_task_to_marketplace`: " + c.error);
        EXPECT_EQ(dump(), before);
    }
    // "note" comes twice and is accepted because the input has no such field. The body also has no
    // requestId, so that key may be left out altogether.
    workers::testing::Answer saved =
        call("publish_task_to_marketplace", R"({"input":{"workerId":"w1","note":1,"note":2)" + rest);
    EXPECT_TRUE(saved.ok) << saved.error;
}

TEST_F(LibraryPublishing, AMissingOrRunningTaskIsNotPublished) {
    EXPECT_EQ(refused("review_library_release_source", {{"workerId", "gone"}}), "This task is no longer available.");
    std::string digest = review()["digest"];
    // The run is added after the review, so the digest is still the one just reviewed and the
    // refusal comes from the live run.
    sql("INSERT INTO worker_runs (id, worker_id, status, trigger_type, started_at, created_at) VALUES ('r1', 'w1', "
        "'running', 'manual', 1, 1)");
    EXPECT_EQ(refused("publish_task_to_marketplace", publish_body(json::object(), digest)),
              "This worker already has a live run.");
}

}  // namespace
}  // namespace tovik::marketplace
