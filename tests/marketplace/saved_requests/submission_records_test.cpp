// Saved submissions: canonical text, reading a request with its newest revision, the
// receipt saved once and compared with the request first, and the immutable rows.

#include <gtest/gtest.h>

#include "hosted_store.h"
#include "marketplace/creator/submission_records.h"
#include "support/crypto.h"

namespace tovik::marketplace::creator {
namespace {

using nlohmann::json;
using testing::hex_key;

TEST(CanonicalJson, SortsKeysAtEveryDepthAndEscapesOnlyWhatJsonRequires) {
    json value = json::parse(R"({"b":[{"z":1,"a":"x"}],"a":{"d":true,"c":null},"é":"tab\tand\u0001 é/"})");
    // The input gives "b" before "a" and the output reverses them, also inside the array element.
    // Tab and U+0001 are escaped, while "é" and "/" are written as they are. Digests and stored
    // texts depend on these exact bytes.
    EXPECT_EQ(MUST(canonical_json_bytes(value)),
              "{\"a\":{\"c\":null,\"d\":true},\"b\":[{\"a\":\"x\",\"z\":1}],\"é\":\"tab\\tand\\u0001 é/\"}");
}

TEST(SubmissionInputJson, WritesThePriceOnlyWhenGivenAndANullDestination) {
    // Without a price the key is left out, while a missing destination is written as null. The two
    // absences are therefore told apart in the canonical text.
    records::SubmissionInput input{"a1", "pkg", 3, "d", "MIT", std::nullopt, std::nullopt, 0};
    EXPECT_EQ(MUST(canonical_json_bytes(submission_input_to_json(input))),
              R"({"accountId":"a1","expectedRemoteVersion":0,"license":"MIT","localDigest":"d","localPackageId":"pkg",)"
              R"("localVersion":3,"remotePackageId":null})");
    input.price_minor = 500;
    input.remote_package_id = "L1";
    EXPECT_EQ(submission_input_to_json(input)["priceMinor"], 500);
    EXPECT_EQ(submission_input_to_json(input)["remotePackageId"], "L1");
    // The input now has a price and a destination, yet neither appears in the hashed text: only
    // connection, account, package and local version do.
    EXPECT_EQ(submission_request_key("c1", "a1", input), support::sha256_hex("tovik-submission:c1:a1:pkg:3"));
}

// Starts each test with one unanswered submission, created at 10 with content digest "d0", to
// which revisions and receipts are added.
class SavedSubmissions : public testing::HostedStore {
protected:
    std::string key = hex_key(1);

    void SetUp() override {
        HostedStore::SetUp();
        add_submission(key, 10, false);
    }
    // Adds a revision that replaces the contents named by prior. created_at is 20 for each one, so
    // the newest cannot be found by its time, and the package text "nope" is deliberately not
    // JSON.
    void add_revision(const std::string& prior, const std::string& digest, int version) {
        sql("INSERT INTO task_marketplace_submission_revisions(request_key,prior_digest,request_digest,input_json,"
            "request_json,created_at) VALUES(?1,?2,?3,?4,'{\"packageJson\":\"nope\"}',20)",
            key, prior, digest, json{{"expectedRemoteVersion", version}}.dump());
    }
    // Dereferences the optional without a check, so the row for key must exist.
    json saved() { return *MUST(load_saved_submission(db, key)); }
};

TEST_F(SavedSubmissions, TheNewestRevisionIsTheCurrentContent) {
    EXPECT_EQ(saved()["contentDigest"], "d0");
    // The digests form a chain, d0 to d1 to d2: each revision names the contents it replaces.
    add_revision("d0", "d1", 4);
    add_revision("d1", "d2", 5);
    json current = saved();
    EXPECT_EQ(current["contentDigest"], "d2");
    EXPECT_EQ(current["input"]["expectedRemoteVersion"], 5);
    // The creation time stays that of the submission, 10, and is not taken from the revision's 20.
    EXPECT_EQ(current["createdAt"], 10);
    EXPECT_TRUE(current["completedAt"].is_null());
    // The summary names the package only when its text parses.
    EXPECT_TRUE((*MUST(load_saved_submission_summary(db, key)))["name"].is_null());
    // d1 has already been replaced by d2, so a second revision starting from it is refused and the
    // chain cannot fork.
    EXPECT_FALSE(store::execute(db, "INSERT INTO task_marketplace_submission_revisions(request_key,prior_digest,"
                                    "request_digest,input_json,request_json,created_at) VALUES(?1,'d1','d9','{}','{}',1)",
                                key));
    EXPECT_EQ(testing::error_of(store::execute(db, "UPDATE task_marketplace_submission_revisions SET created_at=1")),
              "Submission revisions are immutable");
    // An unknown key gives an empty result, not an error.
    EXPECT_FALSE(MUST(load_saved_submission(db, hex_key(2))));
}

TEST_F(SavedSubmissions, ASecondReceiptReplacesTheTextAndKeepsTheFirstTime) {
    MUST(save_submission_receipt(db, key, {{"status", "pending"}, {"id", "r1"}}));
    // The receipt was given with "status" first and is stored in canonical form with "id" first,
    // so the text can be compared directly.
    EXPECT_EQ(MUST(store::query_integer(db, "SELECT COUNT(*) FROM task_marketplace_submissions WHERE "
                                            "response_json='{\"id\":\"r1\",\"status\":\"pending\"}'")),
              1);
    // A fixed time of 5 makes it visible whether the second receipt keeps the first completion
    // time or writes a new one.
    sql("UPDATE task_marketplace_submissions SET completed_at=5");
    MUST(save_submission_receipt(db, key, {{"status", "approved"}}));
    json current = saved();
    EXPECT_EQ(current["response"]["status"], "approved");
    EXPECT_EQ(current["completedAt"], 5);
    EXPECT_EQ(testing::error_of(store::execute(db, "UPDATE task_marketplace_submissions SET request_json='{}'")),
              "Submission requests are immutable");
    // Saving a receipt for a key without a row has to fail, or a receipt from the service would be
    // lost unnoticed.
    EXPECT_EQ(testing::error_of(save_submission_receipt(db, hex_key(2), json::object())),
              "The local submission request disappeared. Keep the remote receipt and refresh your workspace.");
}

TEST(SubmissionReceipt, MustBeTheReleaseTheRequestCreates) {
    const json request = {{"packageJson", "{\"name\":\"T\"}"}, {"license", "MIT"}};
    // Matches the priced input: version 4 follows the expected 3, both digests are taken from the
    // texts in request, and the id has 80 characters, the longest accepted here.
    const json good = {{"id", std::string(80, 'r')},
                       {"packageId", "L1"},
                       {"price", {{"amount", 500}, {"currency", "usd"}, {"mode", "test"}}},
                       {"creator", {{"id", "a1"}}},
                       {"version", 4},
                       {"digest", support::sha256_hex("{\"name\":\"T\"}")},
                       {"licenseDigest", support::sha256_hex("MIT")},
                       {"status", "pending"}};
    const records::SubmissionInput priced{"a1", "pkg", 1, "d", "MIT", 500, "L1", 3};
    // The free input names no listing, so the receipt may carry whichever listing id the service
    // chose. It keeps the expected version 3, which lets version 4 of the good receipt still fit.
    records::SubmissionInput free_new = priced;
    free_new.price_minor.reset();
    free_new.remote_package_id.reset();
    free_new.expected_remote_version = 3;
    const std::string mismatch =
        "The marketplace receipt does not match this submission. Keep the request and check its status again.";
    struct Case {
        const char* name;
        const records::SubmissionInput* input;
        json change;  // merged into the good receipt
        std::string message;
    };
    // Each change spoils one field, apart from three rows with an empty message that must pass. A
    // free release may have a null price or an amount of 0 with a null currency, but 0 in "usd" is
    // refused.
    const Case cases[] = {
        {"the matching receipt", &priced, json::object(), ""},
        {"id of 81 characters", &priced, {{"id", std::string(81, 'r')}}, mismatch},
        {"id with an underscore", &priced, {{"id", "r_1"}}, mismatch},
        {"price of another mode", &priced, {{"price", {{"amount", 500}, {"currency", "usd"}, {"mode", "live"}}}},
         mismatch},
        {"price with an extra key", &priced,
         {{"price", {{"amount", 500}, {"currency", "usd"}, {"mode", "test"}, {"x", 1}}}}, mismatch},
        {"another creator", &priced, {{"creator", {{"id", "a2"}}}}, mismatch},
        {"the same version", &priced, {{"version", 3}}, mismatch},
        {"another listing", &priced, {{"packageId", "L2"}}, mismatch},
        {"another package digest", &priced, {{"digest", std::string(64, 'a')}}, mismatch},
        {"another licence digest", &priced, {{"licenseDigest", std::string(64, 'a')}}, mismatch},
        {"unknown status", &priced, {{"status", "queued"}}, mismatch},
        {"free with a zero price", &free_new, {{"price", {{"amount", 0}, {"currency", nullptr}}}, {"packageId", "L9"}},
         ""},
        {"free without a price", &free_new, {{"price", nullptr}}, ""},
        {"free priced in dollars", &free_new, {{"price", {{"amount", 0}, {"currency", "usd"}}}}, mismatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json receipt = good;
        // Only top-level keys are merged, so a changed price or creator replaces the whole object.
        receipt.update(c.change);
        auto checked = check_submission_receipt("a1", *c.input, request, receipt);
        // An accepted receipt is turned into an empty string, so both outcomes go through one
        // comparison.
        EXPECT_EQ(checked ? std::string() : checked.error(), c.message);
    }
    // A saved request without packageJson gets its own message, since the fault lies in the local
    // row and not in the receipt.
    EXPECT_EQ(testing::error_of(check_submission_receipt("a1", priced, json{{"license", "MIT"}}, good)),
              "The saved task package is unreadable.");
}

}  // namespace
}  // namespace tovik::marketplace::creator
