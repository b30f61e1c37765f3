// Moderation through the dispatcher against the stand-in: reviewing a release against its
// digests and this build's validation, deciding once per slot, recovering a lost answer,
// a decision superseded by another, and the workspace.

#include <gtest/gtest.h>

#include "library/portable_packs.h"
#include "marketplace/moderation/moderation_review.h"
#include "marketplace/moderation/review_requests.h"
#include "records/engine/json_forms.h"
#include "workers/packages/task_permissions.h"
#include "service_fixture.h"

namespace tovik::marketplace::testing {
namespace {

using nlohmann::json;

// Starts each test with a moderator signed in and a pending release that passes review. The tests
// then change one part of that item, or script the answers to a decision, and follow what the
// commands save and send.
class ModerationCommands : public MarketplaceWorkTest {
protected:
    // The digests, the review item and the expected receipts are all computed from this one text,
    // so they agree by construction.
    std::string package = records::serialize_portable_marketplace_task(deals_task());
    std::string license = "MIT";

    void SetUp() override {
        MarketplaceWorkTest::SetUp();
        answer_me(true);
        review_answers({release_item()});
    }

    // A release that agrees with itself: its digests are taken from the texts it carries and its
    // scope is derived from the same task. The creator is not acct-1, so the moderator may review
    // it. The actionReview text is planted to show that a value sent by the service is replaced by
    // the one this build works out.
    json release_item(const std::string& status = "pending") const {
        return {{"id", "rel-1"},
                {"packageJson", package},
                {"license", license},
                {"digest", support::sha256_hex(package)},
                {"licenseDigest", support::sha256_hex(license)},
                {"scope", records::to_value(workers::derive_release_scope(deals_task()))},
                {"policyVersion", "tovik-task-v1"},
                {"creator", {{"id", "creator-9"}}},
                {"status", status},
                {"price", {{"amount", 0}, {"currency", nullptr}}},
                {"creatorActive", true},
                {"actionReview", "sent by the service"}};
    }
    // Queues one reply per item, in order, and replaces what was scripted before. The last reply
    // keeps answering, so a single item serves a review, its repeat and the read made before a
    // decision.
    void review_answers(const std::vector<json>& items) {
        std::vector<StandInService::Reply> replies;
        for (const json& item : items)
            replies.push_back(json_reply(item.dump()));
        service.on("GET", "/v1/releases/rel-1/review", replies);
    }
    // The item carrying `package_json` in place of the task, with its digest.
    static json with_package(const std::string& package_json) {
        return {{"packageJson", package_json}, {"digest", support::sha256_hex(package_json)}};
    }
    static std::string local_identity_task() {
        records::PortableMarketplaceTask task = deals_task();
        // A worker id belongs to the creator's own installation, and a package that carries one is
        // not accepted as portable.
        task.plan.worker_id = "worker-7";
        return records::serialize_portable_marketplace_task(task);
    }
    // A pack of the deals task at two addresses of one website.
    static std::string deals_pack() {
        records::PortablePack pack{std::string(library::k_pack_format), 1, "Deals", "Two deal pages.", "research", {}};
        for (const char* url : {"https://example.com/deals", "https://example.com/offers"}) {
            std::string member = records::serialize_portable_marketplace_task(deals_task(url));
            // Each member carries the digest of its own serialized text.
            pack.members.push_back({1, support::sha256_hex(member), member});
        }
        return library::build_portable_task_pack(pack);
    }
    json review() {
        return ok("marketplace_moderation_review", {{"accountId", "acct-1"}, {"kind", "release"}, {"targetId", "rel-1"}});
    }
    // Carries two different digests: "digest" names the package, while "reviewedDigest" is the one
    // the review returned and shows which state of the item the moderator saw.
    json decision(const std::string& digest, const std::string& reason = "Ran it; it reads the deals page only.") {
        return {{"accountId", "acct-1"},     {"kind", "release"},       {"targetId", "rel-1"},
                {"expectedStatus", "pending"}, {"digest", support::sha256_hex(package)},
                {"reviewedDigest", digest},  {"decision", "approve"},   {"reason", reason},
                {"contentReviewed", true},   {"rightsReviewed", true},  {"tested", true}};
    }
    // Sets just the kind, the target and the expected status, and still equals the key that is
    // sent. The choice and the reason are thus no part of the key: one account has one slot for an
    // item in a given state, whatever it decides.
    std::string key() const {
        records::Decision input;
        input.kind = "release";
        input.target_id = "rel-1";
        input.expected_status = "pending";
        return moderation::moderation_request_key(client->connection_id(), "acct-1", input);
    }
    void answer_moderation(std::vector<StandInService::Reply> replies) {
        service.on("POST", "/v1/releases/rel-1/moderate", std::move(replies));
    }
    // The receipt a matching approval must bring: the same item, the decided status and the digest
    // of the package that was reviewed.
    json approved() const {
        return {{"id", "rel-1"}, {"status", "approved"}, {"digest", support::sha256_hex(package)}};
    }
};

TEST_F(ModerationCommands, AReleaseIsReviewedAgainstItsDigestsAndThisBuildsValidation) {
    json first = review();
    const json& item = first["item"];
    EXPECT_EQ(item["compatible"], true);
    EXPECT_EQ(item["canReview"], true);
    // An object with this digest in place of the planted string shows that the action review was
    // built here from the package.
    EXPECT_EQ(item["actionReview"]["digest"], support::sha256_hex(package));
    EXPECT_TRUE(item["actionReview"]["steps"].is_array());
    EXPECT_EQ(first["account"]["accountId"], "acct-1");
    // An unchanged item must give the same review digest again, as a decision is held against the
    // digest of a fresh read.
    EXPECT_EQ(review()["reviewDigest"], first["reviewDigest"]);

    struct Case {
        const char* name;
        json change;
        std::string expected;  // a refusal, or "incompatible" / "own release" / "digest changes"
    };
    // The first five cases are refused outright because the item is missing, unreadable or
    // inconsistent. A well-formed release that this build would not accept is still shown, marked
    // incompatible, so a moderator can look at it. A license of 7 counts as missing since it is
    // not text.
    const Case cases[] = {
        {"package missing", {{"packageJson", nullptr}}, "The exact task package is missing."},
        {"license missing", {{"license", 7}}, "The release license is missing."},
        {"flipped package digest", {{"digest", std::string(64, 'a')}},
         "The review content does not match its recorded digests."},
        {"unreadable scope", {{"scope", "all"}}, "The release permissions are unreadable."},
        {"another id", {{"id", "rel-2"}}, "The returned review does not match this item."},
        {"undeclared website", {{"scope", {{"websites", json::array()}, {"capabilities", json::array()}}}},
         "incompatible"},
        {"a creator's local identity", with_package(local_identity_task()), "incompatible"},
        {"own release", {{"creator", {{"id", "acct-1"}}}}, "own release"},
        {"another price", {{"price", {{"amount", 500}, {"currency", "usd"}, {"mode", "test"}}}}, "digest changes"},
        {"a published baseline",
         {{"publishedBaseline", {{"version", 1}, {"removed", false}, {"scope", {{"websites", json::array()}}}}}},
         "digest changes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json changed = release_item();
        // Replaces whole top-level members, so the undeclared website case loses the entire scope
        // of the task and not just one entry.
        changed.update(c.change);
        review_answers({changed});
        std::string answer = call("marketplace_moderation_review",
                                  {{"accountId", "acct-1"}, {"kind", "release"}, {"targetId", "rel-1"}});
        if (c.expected == "incompatible") {
            // Skips the three characters of "ok:" before parsing.
            json seen = json::parse(answer.substr(3));
            EXPECT_EQ(seen["item"]["compatible"], false);
            // The planted text must be gone too: an incompatible release may not show an action
            // review that came from the service.
            EXPECT_FALSE(seen["item"].contains("actionReview"));
        } else if (c.expected == "own release") {
            EXPECT_EQ(json::parse(answer.substr(3))["item"]["canReview"], false);
        } else if (c.expected == "digest changes") {
            json seen = json::parse(answer.substr(3));
            // Price and published baseline are covered by the review digest, so a decision made on
            // a page from before such a change no longer matches.
            EXPECT_NE(seen["reviewDigest"], first["reviewDigest"]);
            // Members this build does not read reach the page as the service sent them.
            EXPECT_EQ(seen["item"].value("publishedBaseline", json()), c.change.value("publishedBaseline", json()));
        } else {
            EXPECT_EQ(answer, "error:" + c.expected);
        }
    }
}

// A pack release is reviewed member by member with the checks a single task gets, and its
// declared permissions must be exactly those of its members together.
TEST_F(ModerationCommands, APackReleaseIsReviewedMemberByMember) {
    const json scope = records::to_value(workers::derive_release_scope(deals_task()));
    // The same worker id that makes a single task incompatible, used further down as one member of
    // a pack.
    records::PortableMarketplaceTask local = deals_task();
    local.plan.worker_id = "worker-7";
    struct Case {
        const char* name;
        std::string pack;
        json scope;
        bool compatible;
    };
    const Case cases[] = {
        {"members' own permissions", deals_pack(), scope, true},
        {"a wider declaration", deals_pack(),
         {{"websites", {"https://example.com", "https://example.org"}}, {"capabilities", scope["capabilities"]}},
         false},
        {"a single task as a pack", records::serialize_portable_marketplace_task(deals_task()), scope, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json item = release_item();
        item.update(with_package(c.pack));
        // The policy version decides how the package is read. The single task that passes under
        // "tovik-task-v1" is incompatible under the pack version.
        item.update({{"policyVersion", "tovik-package-pack-v1"}, {"scope", c.scope}});
        review_answers({item});
        json seen = review()["item"];
        EXPECT_EQ(seen["compatible"], c.compatible);
        if (c.compatible) {
            const json& members = seen["actionReview"]["packMembers"];
            // Guards the index below: with fewer than two members the test must stop here.
            ASSERT_EQ(members.size(), 2u);
            EXPECT_EQ(members[1]["name"], "Watch deals");
            // The second member's address ends in /offers, but its scope names the origin without
            // the path.
            EXPECT_EQ(members[1]["scope"]["origins"], json::array({"https://example.com"}));
            EXPECT_EQ(seen["actionReview"]["digest"], support::sha256_hex(c.pack));
        } else {
            EXPECT_FALSE(seen.contains("actionReview"));
        }
    }

    // A member that this build would refuse alone makes the whole pack incompatible.
    records::PortablePack pack{std::string(library::k_pack_format), 1, "Deals", "", "research", {}};
    // One good member comes first and the faulty one second, both with correct digests, so a check
    // that stopped after the first member would let this pack through.
    for (const records::PortableMarketplaceTask& task : {deals_task(), local}) {
        std::string member = records::serialize_portable_marketplace_task(task);
        pack.members.push_back({1, support::sha256_hex(member), member});
    }
    // Called directly because the command reports no more than compatible = false; the reason can
    // be seen here.
    EXPECT_EQ(moderation::review_pack_release(library::build_portable_task_pack(pack),
                                              *records::read_from_value<records::ReleaseScope>(scope))
                  .error(),
              "The pack file is unreadable.");
    records::ReleaseScope narrower = workers::derive_release_scope(deals_task());
    // The capabilities stay as derived, so the missing website is the sole difference.
    narrower.websites.clear();
    EXPECT_EQ(moderation::review_pack_release(deals_pack(), narrower).error(),
              "The pack permissions differ from its included tasks.");
}

TEST_F(ModerationCommands, OnlyAModeratorOfThePagesAccountReviewsOrDecides) {
    EXPECT_EQ(refusal("marketplace_moderation_review", {{"accountId", "acct-2"}, {"kind", "release"}, {"targetId", "rel-1"}}),
              "Your account changed. Open this review again.");
    EXPECT_EQ(refusal("marketplace_moderation_review", {{"accountId", "acct-1"}, {"kind", "pack"}, {"targetId", "rel-1"}}),
              "Choose a valid review item.");
    // The digest in this decision is not the one a review returned, yet the missing confirmation
    // is what gets reported, so that check comes first.
    EXPECT_EQ(refusal("marketplace_moderation_decide", {{"input", decision(std::string(64, 'a'))}, {"confirmed", false}}),
              "Review and explicitly confirm this decision before sending it.");
    answer_me(false);
    for (const char* command : {"marketplace_moderation_workspace", "marketplace_moderation_review",
                                "marketplace_moderation_decide", "marketplace_moderation_check"}) {
        SCOPED_TRACE(command);
        // One body serves the four commands by holding the arguments of them all; a command
        // ignores those it does not take. No decision is saved under this key, and the check
        // command still answers with the role sentence, so the role is tested before the lookup.
        json body = {{"accountId", "acct-1"}, {"kind", "release"}, {"targetId", "rel-1"},
                     {"input", decision(std::string(64, 'a'))}, {"confirmed", true}, {"requestKey", key()}};
        EXPECT_EQ(refusal(command, body), "This account does not have moderator access.");
    }
    // None of the refusals above may leave a saved row or a request behind.
    EXPECT_EQ(count("SELECT COUNT(*) FROM task_marketplace_review_requests"), 0);
    EXPECT_EQ(writes_to("/v1/releases/rel-1/moderate"), 0);
}

TEST_F(ModerationCommands, ADecisionIsSentOnceAndARepeatAnswersTheSavedReceipt) {
    answer_moderation({json_reply(approved().dump())});
    const std::string digest = review()["reviewDigest"];
    // A digest of the right length that is not the current review's is refused, and the count of
    // one write below includes this attempt.
    EXPECT_EQ(refusal("marketplace_moderation_decide", {{"input", decision(std::string(64, 'f'))}, {"confirmed", true}}),
              "This review changed. Reload it before deciding.");
    // The padded reason is trimmed before it is saved, which is why the unpadded repeat below
    // counts as the same decision.
    json receipt = ok("marketplace_moderation_decide", {{"input", decision(digest, "  Ran it; it reads the deals page only. ")},
                                                        {"confirmed", true}});
    EXPECT_EQ(receipt, approved());
    // Answered from the saved receipt: the write count stays at 1 after this second call.
    EXPECT_EQ(ok("marketplace_moderation_decide", {{"input", decision(digest)}, {"confirmed", true}}), approved());
    EXPECT_EQ(writes_to("/v1/releases/rel-1/moderate"), 1);
    // Another reason gives the same key but a different request. Sending it would reuse an
    // idempotency key for new content, so it is refused.
    EXPECT_EQ(refusal("marketplace_moderation_decide", {{"input", decision(digest, "Another reason")}, {"confirmed", true}}),
              "A decision already exists for this item and state. Check its status or retry that original decision "
              "before making a different request.");
    for (const auto& request : service.requests()) {
        if (request.method != "POST")
            continue;
        EXPECT_EQ(json::parse(request.body)["reason"], "Ran it; it reads the deals page only.");
        // Ties the key sent to the one computed from kind, target and expected status.
        EXPECT_EQ(request.headers.at("idempotency-key"), key());
    }

    json page = ok("marketplace_request_page", {{"accountId", "acct-1"}, {"kind", "decisions"}});
    ASSERT_EQ(page["items"].size(), 1u);
    EXPECT_EQ(page["items"][0]["requestKey"], key());
    EXPECT_EQ(page["items"][0]["response"], approved());
    EXPECT_EQ(refusal("marketplace_request_page", {{"accountId", "acct-2"}, {"kind", "decisions"}}),
              "Your account changed. Refresh this history.");
}

TEST_F(ModerationCommands, ALostAnswerIsRecoveredByCheckingTheSameKey) {
    // With a 500 it is unknown whether the service carried out the decision, so the saved row has
    // to stay and be checked later under its key.
    answer_moderation({{500, R"({"error":{"code":"oops"}})", {{"Content-Type", "application/json"}}}});
    const std::string digest = review()["reviewDigest"];
    EXPECT_EQ(refusal("marketplace_moderation_decide", {{"input", decision(digest)}, {"confirmed", true}}),
              "The marketplace could not complete this request. Retry to check the same request.");
    EXPECT_EQ(count("SELECT COUNT(*) FROM task_marketplace_review_requests WHERE response_json IS NULL"), 1);

    // Two replies in order: the first says rejected although the saved decision is an approval,
    // and has no digest; the second is the matching receipt.
    service.on("GET", "/v1/requests/" + key(),
               {json_reply(json{{"state", "completed"}, {"response", {{"id", "rel-1"}, {"status", "rejected"}}}}.dump()),
                json_reply(json{{"state", "completed"}, {"response", approved()}}.dump())});
    EXPECT_EQ(refusal("marketplace_moderation_check", {{"requestKey", key()}}),
              "The decision receipt does not match the saved request. Check its status again.");
    // Succeeds on the same row, so the mismatched receipt before it did not close the request.
    EXPECT_EQ(ok("marketplace_moderation_check", {{"requestKey", key()}}), (json{{"state", "completed"}}));
    // The check fills in completed_at, which marks the decision as settled.
    EXPECT_EQ(count("SELECT COUNT(*) FROM task_marketplace_review_requests WHERE completed_at IS NOT NULL"), 1);
    // A well-formed key that was not saved gets its own sentence.
    EXPECT_EQ(refusal("marketplace_moderation_check", {{"requestKey", std::string(64, 'a')}}),
              "The saved decision was not found.");
}

TEST_F(ModerationCommands, ADecisionOvertakenByAnotherCanNoLongerBeSent) {
    answer_moderation({{500, R"({"error":{"code":"oops"}})", {{"Content-Type", "application/json"}}}});
    const std::string digest = review()["reviewDigest"];
    (void)refusal("marketplace_moderation_decide", {{"input", decision(digest)}, {"confirmed", true}});
    service.on("GET", "/v1/requests/" + key(), {json_reply(R"({"state":"unknown"})")});
    // The service does not know the key and the item is still pending, so the decision stays open.
    EXPECT_EQ(ok("marketplace_moderation_check", {{"requestKey", key()}}), (json{{"state", "unknown"}}));
    // Between the two checks nothing changes but the item. Its status is now approved while the
    // saved decision expects pending, and that turns "unknown" into "superseded".
    review_answers({release_item("approved")});
    EXPECT_EQ(ok("marketplace_moderation_check", {{"requestKey", key()}}), (json{{"state", "superseded"}}));
    // The result of the check is lasting: the same decision, which could have been retried before
    // it, is now refused.
    EXPECT_EQ(refusal("marketplace_moderation_decide", {{"input", decision(digest)}, {"confirmed", true}}),
              "Another decision changed this item. The original request can no longer execute.");
    // The one write is the first attempt, which got the 500.
    EXPECT_EQ(writes_to("/v1/releases/rel-1/moderate"), 1);

    // A key saved under another account is not checked for this one.
    json other = decision(digest);
    other["accountId"] = "acct-9";
    // Both the account and the connection differ from the signed-in ones, and the saved input
    // names acct-9 too, so the row is consistent in itself and is refused for its owner.
    sql("INSERT INTO task_marketplace_review_requests(request_key,connection_id,account_id,target_id,kind,"
        "expected_status,input_json,body_json,created_at) VALUES(?1,'c9','acct-9','rel-1','release','pending',?2,'{}',1)",
        std::string(64, 'e'), other.dump());
    EXPECT_EQ(refusal("marketplace_moderation_check", {{"requestKey", std::string(64, 'e')}}),
              "This decision belongs to a different account or connection.");
}

TEST_F(ModerationCommands, AReportIsResolvedOnlyByAModeratorWhoMayResolveIt) {
    json report = {{"id", "rep-1"}, {"status", "open"}, {"releaseId", "rel-1"}, {"reason", "Opens other pages."},
                   {"canResolve", false}};
    // Works on a copy, so the changes of one case do not carry over into the next.
    auto answer_report = [&](json change) {
        json changed = report;
        changed.update(change);
        service.on("GET", "/v1/reports/rep-1", {json_reply(changed.dump())});
    };
    auto review_report = [&] {
        return call("marketplace_moderation_review", {{"accountId", "acct-1"}, {"kind", "report"}, {"targetId", "rep-1"}});
    };
    // A space in the release id, a status outside the accepted ones and a null reason each make
    // the whole report unreadable.
    for (const json& broken : {json{{"releaseId", "rel 1"}}, json{{"status", "closed"}}, json{{"reason", nullptr}}}) {
        SCOPED_TRACE(broken.dump());
        answer_report(broken);
        EXPECT_EQ(review_report(), "error:The report is unreadable.");
    }
    // A report has no package, so this decision leaves out the package digest and the three
    // confirmations that the approval of a release carries.
    auto resolve = [&](const std::string& digest) {
        return json{{"accountId", "acct-1"}, {"kind", "report"}, {"targetId", "rep-1"}, {"expectedStatus", "open"},
                    {"reviewedDigest", digest}, {"decision", "resolved"}, {"reason", "Confirmed and fixed."}};
    };
    // canResolve is false here, and the report can still be opened; the refusal comes at the
    // decision.
    answer_report(json::object());
    std::string digest = json::parse(review_report().substr(3))["reviewDigest"];
    EXPECT_EQ(refusal("marketplace_moderation_decide", {{"input", resolve(digest)}, {"confirmed", true}}),
              "A different moderator must resolve this report.");
    answer_report({{"canResolve", true}});
    // The review is read again after the change, so the decision carries the digest of the report
    // as it is now answered.
    digest = json::parse(review_report().substr(3))["reviewDigest"];
    service.on("POST", "/v1/reports/rep-1/resolve", {json_reply(R"({"id":"rep-1","status":"resolved"})")});
    // The service sent no digest, and the receipt shows it as null instead of leaving it out.
    EXPECT_EQ(ok("marketplace_moderation_decide", {{"input", resolve(digest)}, {"confirmed", true}}),
              (json{{"digest", nullptr}, {"id", "rep-1"}, {"status", "resolved"}}));
    for (const auto& request : service.requests()) {
        if (request.method == "POST") {
            // Only the reason and the new status go out; the review digest and the expected status
            // stay on this side.
            EXPECT_EQ(json::parse(request.body), (json{{"reason", "Confirmed and fixed."}, {"status", "resolved"}}));
        }
    }
}

TEST_F(ModerationCommands, TheWorkspaceListsTheQueueReportsAndSavedDecisions) {
    service.on("GET", "/v1/moderation", {json_reply(R"({"items":[{"id":"rel-1"}],"nextCursor":"q2"})")});
    // The second reply has an object where a list is expected. It answers the second workspace
    // call and makes the whole workspace fail, although the queue itself is still well formed.
    service.on("GET", "/v1/reports", {json_reply(R"({"items":[]})"), json_reply(R"({"items":{}})")});
    json workspace = ok("marketplace_moderation_workspace");
    EXPECT_EQ(workspace["queue"][0]["id"], "rel-1");
    EXPECT_EQ(workspace["queueCursor"], "q2");
    // The reply has no nextCursor, and a missing cursor is reported as null.
    EXPECT_TRUE(workspace["reportCursor"].is_null());
    EXPECT_TRUE(workspace["requests"].empty());
    EXPECT_TRUE(workspace["requestCursor"].is_null());
    EXPECT_EQ(workspace["account"]["moderator"], true);
    EXPECT_EQ(refusal("marketplace_moderation_workspace"), "The moderation queue is unreadable.");
}

}  // namespace
}  // namespace tovik::marketplace::testing
