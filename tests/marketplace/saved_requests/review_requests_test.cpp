// A moderator's saved decision: its slot key, the reason and decision rules, the body it
// sends, the receipt check and the table that keeps everything but the receipt unchanged.

#include <gtest/gtest.h>

#include "hosted_store.h"
#include "marketplace/moderation/review_requests.h"
#include "support/crypto.h"

namespace tovik::marketplace::moderation {
namespace {

using nlohmann::json;

// A valid approval of a pending release, from which the tests change one part at a time. The two
// digests differ on purpose, so using one in place of the other would show up in a comparison.
records::Decision release_decision(std::string word = "approve", std::string expected = "pending") {
    records::Decision decision;
    decision.account_id = "a1";
    decision.kind = "release";
    decision.target_id = "r1";
    decision.expected_status = std::move(expected);
    decision.digest = std::string(64, 'b');
    decision.reviewed_digest = std::string(64, 'c');
    decision.decision = std::move(word);
    decision.reason = "Checked";
    return decision;
}

// The slot is the connection, account, kind, target and expected status. The reason and the
// decision word stay out of the key, so turning an approval into a rejection still leads to the
// same saved request.
TEST(ModerationRequestKey, IsTheDigestOfTheSlotJoinedByColons) {
    records::Decision decision = release_decision();
    EXPECT_EQ(moderation_request_key("c1", "a1", decision), support::sha256_hex("moderation:c1:a1:release:r1:pending"));
    decision.reason = "Another reason";
    decision.decision = "reject";
    EXPECT_EQ(moderation_request_key("c1", "a1", decision), support::sha256_hex("moderation:c1:a1:release:r1:pending"));
}

TEST(ReviewReason, IsTrimmedAndBoundedInUtf16Units) {
    const std::string refusal =
        "Enter a review reason of 1–2000 characters without credentials or private file references.";
    // Empty text can stand for a refusal here because a blank reason is itself refused and never
    // comes back as a result.
    struct Case {
        const char* name;
        std::string reason;
        std::string expected;  // empty: refused
    };
    // Each of these characters takes two UTF-16 units, so 1000 of them reach the limit of 2000
    // exactly and one more makes 2002.
    std::string emoji;
    for (int i = 0; i < 1000; ++i)
        emoji += "\xF0\x9F\x98\x80";
    // Line breaks and tabs are allowed inside a reason, while other control characters such as the
    // bell and U+0085 are not. Length, control characters and private references share one refusal
    // sentence.
    const Case cases[] = {
        {"trimmed", "  Looks fine \n", "Looks fine"},
        {"tabs and line breaks inside", "Line one\n\tLine two\r\n", "Line one\n\tLine two"},
        {"2000 units", std::string(2000, 'x'), std::string(2000, 'x')},
        {"2001 units", std::string(2001, 'x'), ""},
        {"1000 characters above U+FFFF", emoji, emoji},
        {"1001 characters above U+FFFF", emoji + "\xF0\x9F\x98\x80", ""},
        {"blank", " \t\n", ""},
        {"bell", "Ring \x07 bell", ""},
        {"C1 control", "Next \xC2\x85 line", ""},
        {"home path", "See ~/notes/secret.txt", ""},
        {"password assignment", "password=hunter2", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto checked = checked_review_reason(c.reason);
        if (c.expected.empty())
            EXPECT_EQ(testing::error_of(checked), refusal);
        else
            EXPECT_EQ(checked.value_or(""), c.expected);
    }
}

// The kind shapes the body: a report sends its decision word as the status beside the reason,
// while a release sends the decision, digest and expected status, plus a price if one was set. The
// expected texts list their keys alphabetically because the JSON library sorts object keys by
// default.
TEST(DecisionBody, FollowsTheDecisionTable) {
    struct Case {
        const char* name;
        std::string kind;
        std::string expected;
        std::string word;
        std::optional<records::SandboxPrice> price;
        std::string body;  // compact text, or the refusal
    };
    const std::string none = "This decision is not available for the reviewed state.";
    const std::string price = "Review the sandbox price again.";
    const std::string digest = std::string(64, 'b');
    // The word must fit both the kind and the expected status: "take_down" works on an approved
    // release but not on a pending one. A price is accepted only with an approval, in test mode
    // and from 50 upwards, so 49 is refused, and so is a valid 500 on a rejection.
    const Case cases[] = {
        {"resolve report", "report", "open", "resolved", std::nullopt, R"({"reason":"Checked","status":"resolved"})"},
        {"dismiss report", "report", "open", "dismissed", std::nullopt, R"({"reason":"Checked","status":"dismissed"})"},
        {"approve", "release", "pending", "approve", std::nullopt,
         R"({"decision":"approve","digest":")" + digest + R"(","expectedStatus":"pending","reason":"Checked"})"},
        {"approve with price", "release", "pending", "approve", records::SandboxPrice{500, "usd", "test"},
         R"({"decision":"approve","digest":")" + digest +
             R"(","expectedStatus":"pending","price":{"amount":500,"currency":"usd","mode":"test"},"reason":"Checked"})"},
        {"take down", "release", "approved", "take_down", std::nullopt,
         R"({"decision":"take_down","digest":")" + digest + R"(","expectedStatus":"approved","reason":"Checked"})"},
        {"approve a report", "report", "open", "approve", std::nullopt, none},
        {"take down a pending release", "release", "pending", "take_down", std::nullopt, none},
        {"price on a rejection", "release", "pending", "reject", records::SandboxPrice{500, "usd", "test"}, price},
        {"price below 50", "release", "pending", "approve", records::SandboxPrice{49, "usd", "test"}, price},
        {"live price", "release", "pending", "approve", records::SandboxPrice{500, "usd", "live"}, price},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        records::Decision decision = release_decision(c.word, c.expected);
        decision.kind = c.kind;
        decision.price = c.price;
        // The shared helper always sets a digest, which belongs to a release, so report cases
        // clear it.
        if (c.kind == "report")
            decision.digest.reset();
        auto body = decision_body(decision);
        EXPECT_EQ(body ? body->dump() : body.error(), c.body);
    }
}

// The written text follows the declared field order, starting with accountId, not the alphabetical
// order of a JSON value. An unset digest is written as null, whereas an unset price is left out
// altogether. Code that compares the text itself depends on these details.
TEST(DecisionForms, TextKeepsDeclaredOrderAndValueComparesAsJson) {
    records::Decision decision = release_decision("reject");
    decision.digest.reset();
    EXPECT_EQ(MUST(decision_to_json_text(decision)),
              R"({"accountId":"a1","kind":"release","targetId":"r1","expectedStatus":"pending","digest":null,)"
              R"("reviewedDigest":")" + std::string(64, 'c') +
                  R"(","decision":"reject","reason":"Checked","contentReviewed":false,"rightsReviewed":false,)"
                  R"("tested":false})");
    // Parsing removes the difference in key order, so this checks that both forms hold the same
    // fields and values. It is repeated with a price because that field is absent from the first
    // text.
    EXPECT_EQ(json::parse(MUST(decision_to_json_text(decision))), decision_to_value(decision));
    decision.price = records::SandboxPrice{50, "usd", "test"};
    EXPECT_EQ(json::parse(MUST(decision_to_json_text(decision))), decision_to_value(decision));
}

// An unchanged status does not supersede itself, and a later status must be reachable from the
// reviewed one: an approved release can be taken down but not rejected. Statuses also belong to
// their kind, so "approved" means nothing for a report.
TEST(SupersedingStatuses, NameOnlyLaterStatesOfTheReviewedOne) {
    EXPECT_TRUE(status_supersedes("release", "pending", "approved"));
    EXPECT_TRUE(status_supersedes("release", "approved", "taken_down"));
    EXPECT_TRUE(status_supersedes("report", "open", "dismissed"));
    EXPECT_FALSE(status_supersedes("release", "pending", "pending"));
    EXPECT_FALSE(status_supersedes("release", "approved", "rejected"));
    EXPECT_FALSE(status_supersedes("report", "open", "approved"));
}

class SavedDecisions : public testing::HostedStore {
protected:
    // This must be declared before the key, since members are initialised in declaration order and
    // the key is computed from the decision.
    records::Decision decision = release_decision();
    std::string key = moderation_request_key("c1", "a1", decision);

    // Saves one unanswered request under the computed key. The tests below start from this single
    // row.
    void SetUp() override {
        HostedStore::SetUp();
        sql("INSERT INTO task_marketplace_review_requests(request_key,connection_id,account_id,target_id,kind,"
            "expected_status,input_json,body_json,created_at) VALUES(?1,'c1','a1','r1','release','pending',?2,'{}',7)",
            key, MUST(decision_to_json_text(decision)));
    }
    json saved() { return *MUST(load_marketplace_review_request(db, key)); }
    // Gives -1 while the request has no completion time. The query names no key, so it relies on
    // the table holding just the row from SetUp.
    int64_t completed_at() {
        return MUST(store::query_integer(db, "SELECT IFNULL(completed_at,-1) FROM task_marketplace_review_requests"));
    }
};

TEST_F(SavedDecisions, OnlyTheReceiptChangesAndTheFirstCompletionTimeStays) {
    EXPECT_TRUE(saved()["response"].is_null());
    EXPECT_EQ(saved()["input"], decision_to_value(decision));
    EXPECT_EQ(saved()["createdAt"], 7);

    // Verification reduces the answer to id, status and digest, dropping "extra", and stores that
    // receipt itself; no separate save is needed before the row shows it. The digest matched is
    // the decision's own (b), not the reviewed one (c).
    json answer = {{"id", "r1"}, {"status", "approved"}, {"digest", std::string(64, 'b')}, {"extra", 1}};
    json receipt = MUST(verify_moderation_outcome(db, key, decision, answer));
    EXPECT_EQ(receipt, (json{{"id", "r1"}, {"status", "approved"}, {"digest", std::string(64, 'b')}}));
    EXPECT_EQ(saved()["response"], receipt);
    int64_t first = completed_at();
    // A later receipt replaces the stored response but must leave the completion time alone, so
    // that it keeps telling when the request was first answered.
    MUST(save_moderation_receipt(db, key, {{"id", "r1"}, {"state", "superseded"}, {"status", "approved"}}));
    EXPECT_EQ(saved()["response"]["state"], "superseded");
    EXPECT_EQ(completed_at(), first);

    // The table itself refuses these updates, so the saved decision stays as it was even when a
    // statement bypasses the functions under test.
    for (const char* column : {"input_json", "body_json", "kind", "target_id", "created_at"}) {
        SCOPED_TRACE(column);
        auto changed = store::execute(db, std::string("UPDATE task_marketplace_review_requests SET ") + column + "='x'");
        EXPECT_EQ(testing::error_of(changed), "Review requests are immutable");
    }
    // A second row for the same connection, account, target, kind and expected status is expected
    // to fail even though its request key is different.
    EXPECT_FALSE(store::execute(db, "INSERT INTO task_marketplace_review_requests(request_key,connection_id,"
                                    "account_id,target_id,kind,expected_status,input_json,body_json,created_at) "
                                    "VALUES('other','c1','a1','r1','release','pending','{}','{}',8)"));
    // An unknown key is reported as an error; an update that touched no row would otherwise look
    // like a saved receipt.
    EXPECT_EQ(testing::error_of(save_moderation_receipt(db, "missing", json::object())),
              "The saved decision is missing. Refresh your review workspace.");
}

TEST_F(SavedDecisions, AMismatchingAnswerLeavesTheRequestUnanswered) {
    const std::string mismatch = "The decision receipt does not match the saved request. Check its status again.";
    // Each answer breaks one condition: another target, a status that does not follow from
    // "approve", a different digest, no digest, and a value that is not an object. A missing
    // digest counts as a mismatch rather than being ignored.
    const json answers[] = {
        {{"id", "r2"}, {"status", "approved"}, {"digest", std::string(64, 'b')}},
        {{"id", "r1"}, {"status", "rejected"}, {"digest", std::string(64, 'b')}},
        {{"id", "r1"}, {"status", "approved"}, {"digest", std::string(64, 'e')}},
        {{"id", "r1"}, {"status", "approved"}},
        json::array(),
    };
    for (const json& answer : answers) {
        SCOPED_TRACE(answer.dump());
        EXPECT_EQ(testing::error_of(verify_moderation_outcome(db, key, decision, answer)), mismatch);
    }
    // The row is still as SetUp left it after five refused answers, so a matching answer can still
    // be recorded and set the first completion time.
    EXPECT_TRUE(saved()["response"].is_null());
    EXPECT_EQ(completed_at(), -1);
}

}  // namespace
}  // namespace tovik::marketplace::moderation
