// Preparing, submitting and checking a release submission through the dispatcher against
// the stand-in: one recorded request per local version, one send per request key, a kill
// between sending and recording recovered under the same key, receipts recovered by a
// check, revisions for a listing that moved on, and the release context.

#include <gtest/gtest.h>

#include "marketplace/creator/submissions.h"
#include "records/engine/json_forms.h"
#include "service_fixture.h"

namespace tovik::marketplace::testing {
namespace {

using nlohmann::json;

// Adds one active local package, an account that has accepted the current terms, and builders for
// the inputs and answers of a submission. Tests then vary one part at a time, since package,
// digest and receipt all describe the same release.
class SubmissionCommands : public MarketplaceWorkTest {
protected:
    std::string package = records::serialize_portable_marketplace_task(deals_task());
    // Computed from package, so it must be declared after it; members are initialised in
    // declaration order.
    std::string digest = support::sha256_hex(package);

    void SetUp() override {
        // The base SetUp creates the database and registers the commands, so it has to run before
        // the row is inserted below.
        MarketplaceWorkTest::SetUp();
        answer_me(false, support::sha256_hex(k_terms));
        service.on("GET", "/v1/policy", {json_reply(policy_document().dump())});
        sql("INSERT INTO task_marketplace_packages(id,version,visibility,category,name,summary,status,package_json,"
            "created_at,updated_at) VALUES('pkg',?1,'private','research','Watch deals','Reads the deals page.',"
            "'active',?2,1,1)",
            int64_t{1}, package);
    }

    // Builds a valid free submission to a new listing: no remotePackageId, no priceMinor and an
    // expected version of 0. The license carries spaces on purpose, so that trimming is exercised
    // wherever this input is used.
    json input(json change = json::object()) const {
        json value = {{"accountId", "acct-1"}, {"localPackageId", "pkg"},  {"localVersion", 1},
                      {"localDigest", digest}, {"license", "  MIT  "},     {"expectedRemoteVersion", 0}};
        // Keys in change replace those of the same name or are added; the others keep their
        // defaults.
        value.update(change);
        return value;
    }
    // The version has to be one above the version the request expected: 0 gives 1, and a request
    // expecting 5 is answered with receipt(6). The null price fits a free release.
    json receipt(int version = 1, const std::string& listing = "L1") const {
        return {{"id", "rel-" + std::to_string(version)},
                {"packageId", listing},
                {"price", nullptr},
                {"creator", {{"id", "acct-1"}}},
                {"version", version},
                {"digest", digest},
                {"licenseDigest", support::sha256_hex("MIT")},
                {"status", "pending"}};
    }
    json prepare(const json& body) { return ok("marketplace_prepare_submission", {{"input", body}}); }
    // reviewed is the reviewDigest of an earlier prepare() for the same body; a digest that does
    // not match the current review is refused.
    json submit(const json& body, const std::string& reviewed) {
        return ok("marketplace_submit_release", {{"input", body}, {"reviewedDigest", reviewed}, {"rightsConfirmed", true}});
    }
    // Scripts the newest release of L1. Its version is compared with expectedRemoteVersion, and
    // policy_version tells a listing of single tasks from one of packs.
    void answer_listing(int version, const std::string& policy_version = "tovik-task-v1") {
        service.on("GET", "/v1/me/packages/L1/latest",
                   {json_reply(json{{"packageId", "L1"},
                                    {"creator", {{"id", "acct-1"}}},
                                    {"version", version},
                                    {"licenseDigest", support::sha256_hex("MIT")},
                                    {"license", "MIT"},
                                    {"policyVersion", policy_version},
                                    {"price", {{"amount", 0}, {"currency", nullptr}}}}
                                   .dump())});
    }
    std::string status_path(const std::string& key) { return "/v1/requests/" + key; }
};

TEST_F(SubmissionCommands, APreparationNamesTheExactRequestAndItsDigests) {
    json first = prepare(input());
    // The request carries the trimmed license and no price key at all, because the input named no
    // price.
    EXPECT_EQ(first["request"], (json{{"packageJson", package}, {"license", "MIT"}}));
    EXPECT_EQ(first["input"]["license"], "MIT");
    // The key is built from connection, account, package and local version alone. License, price
    // and destination stay out, so different contents for one local version meet under the same
    // key.
    EXPECT_EQ(first["requestKey"],
              support::sha256_hex("tovik-submission:" + client->connection_id() + ":acct-1:pkg:1"));
    // A new listing has no earlier release to compare with.
    EXPECT_TRUE(first["comparison"].is_null());
    // "  MIT  " and "MIT" are the same content once trimmed, so both digests stay equal.
    json again = prepare(input({{"license", "MIT"}}));
    EXPECT_EQ(again["contentDigest"], first["contentDigest"]);
    EXPECT_EQ(again["reviewDigest"], first["reviewDigest"]);

    // A price of 500 cents changes the content digest but leaves the key as it was.
    json priced = prepare(input({{"priceMinor", 500}}));
    EXPECT_EQ(priced["request"]["price"], (json{{"amount", 500}, {"currency", "usd"}}));
    EXPECT_EQ(priced["requestKey"], first["requestKey"]);
    EXPECT_NE(priced["contentDigest"], first["contentDigest"]);

    // The display name is part of what the user reviews but not of what is sent, so a rename
    // invalidates the review and leaves the content digest alone.
    answer_me(false, support::sha256_hex(k_terms), "Ada Lovelace");
    json renamed = prepare(input());
    EXPECT_EQ(renamed["contentDigest"], first["contentDigest"]);
    EXPECT_NE(renamed["reviewDigest"], first["reviewDigest"]);
}

TEST_F(SubmissionCommands, APreparationRefusesInTheOrderOfItsChecks) {
    const std::string destination = "Choose a current listing or a new listing.";
    const std::string price = "Choose an available sandbox price between $0.50 and $999,999.99.";
    struct Case {
        const char* name;
        json body;
        std::string message;
    };
    // Each body breaks one rule and is otherwise acceptable to the checks before it. The price
    // cases sit just outside the range: 49 is one cent below the minimum, and 100000000 cents is
    // one cent above $999,999.99.
    const Case cases[] = {
        {"another account", input({{"accountId", "acct-2"}}),
         "Your marketplace account changed. Review this submission again."},
        {"blank licence", input({{"license", "   "}}), "the license must contain 1 to 20000 characters."},
        {"new listing expecting a version", input({{"expectedRemoteVersion", 1}}), destination},
        {"listing with an underscore", input({{"remotePackageId", "L_1"}}), destination},
        {"version past the limit", input({{"remotePackageId", "L1"}, {"expectedRemoteVersion", 999'999'999}}),
         destination},
        {"another reviewed digest", input({{"localDigest", std::string(64, 'a')}}),
         "This release changed since you reviewed it. Open its details again before exporting."},
        {"49 cents", input({{"priceMinor", 49}}), price},
        {"100000000 cents", input({{"priceMinor", 100'000'000}}), price},
        {"a listing of packs for a task", input({{"remotePackageId", "L1"}, {"expectedRemoteVersion", 3}}),
         "Choose a listing of the same type. Individual tasks and multi-task packs have separate listings."},
    };
    // Version 3 equals what the last case expects, so that case gets past the version comparison
    // and fails on the type of listing instead.
    answer_listing(3, "tovik-package-pack-v1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal("marketplace_prepare_submission", {{"input", c.body}}), c.message);
    }
    // Now the type is right and the version is not: the listing stands at 4 while the input
    // expects 3.
    answer_listing(4);
    EXPECT_EQ(refusal("marketplace_prepare_submission",
                      {{"input", input({{"remotePackageId", "L1"}, {"expectedRemoteVersion", 3}})}}),
              "This listing has changed. Refresh your creator releases and choose its latest version.");
    // This account did accept terms, but the digest belongs to another text than the policy now
    // serves.
    answer_me(false, support::sha256_hex("Older terms."));
    EXPECT_EQ(refusal("marketplace_prepare_submission", {{"input", input()}}),
              "The creator terms changed. Read and accept the current terms before submitting.");
    // Without any accepted digest the refusal is a different one from that for outdated terms.
    answer_me(false);
    EXPECT_EQ(refusal("marketplace_prepare_submission", {{"input", input()}}),
              "Complete your creator name and accept the current creator terms first.");
}

TEST_F(SubmissionCommands, ASubmissionIsRecordedOnceAndSentOncePerKey) {
    service.on("POST", "/v1/submissions", {json_reply(receipt().dump())});
    json prepared = prepare(input());
    EXPECT_EQ(refusal("marketplace_submit_release",
                      {{"input", input()}, {"reviewedDigest", prepared["reviewDigest"]}, {"rightsConfirmed", false}}),
              "Confirm that you have the rights to share this task under its license.");
    EXPECT_EQ(refusal("marketplace_submit_release",
                      {{"input", input()}, {"reviewedDigest", std::string(64, 'a')}, {"rightsConfirmed", true}}),
              "The submission review changed. Review the exact task, license, creator name and terms again.");
    // Both refusals come before the transaction that records the request, so neither leaves a row
    // behind.
    EXPECT_EQ(count("SELECT COUNT(*) FROM task_marketplace_submissions"), 0);

    json sent = submit(input(), prepared["reviewDigest"]);
    EXPECT_EQ(sent, (json{{"requestKey", prepared["requestKey"]}, {"release", receipt()}}));
    // The repeat is answered from the stored receipt: it returns the same JSON, and the count
    // below stays at one POST.
    EXPECT_EQ(submit(input(), prepared["reviewDigest"]), sent);
    EXPECT_EQ(writes_to("/v1/submissions"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM task_marketplace_submissions WHERE completed_at IS NOT NULL"), 1);
    // A revision row is written only when a recorded request is replaced, which did not happen
    // here.
    EXPECT_EQ(count("SELECT COUNT(*) FROM task_marketplace_submission_revisions"), 0);

    // Other contents for the same local version are refused once a receipt exists.
    EXPECT_EQ(refusal("marketplace_prepare_submission", {{"input", input({{"license", "GPL"}})}}),
              "This local version already has a different submission request. Resume that request, or save a new "
              "library version before changing its license or destination.");

    // The page takes the item's name from the saved package text, so the submission can be listed
    // by a readable title.
    json page = ok("marketplace_request_page", {{"accountId", "acct-1"}, {"kind", "submissions"}});
    ASSERT_EQ(page["items"].size(), 1u);
    EXPECT_EQ(page["items"][0]["name"], "Watch deals");

    // The release context of an answered version is that request alone, even when the
    // policy cannot be read now.
    service.on("GET", "/v1/policy", {{503, "{}", {{"Content-Type", "application/json"}}}});
    json context = ok("marketplace_creator_release_context", {{"accountId", "acct-1"}, {"packageId", "pkg"}, {"version", 1}});
    EXPECT_EQ(context["exactRequest"]["requestKey"], prepared["requestKey"]);
    // publishingLimits appears for a version that has not been submitted; here its absence shows
    // that the exact request was returned by itself.
    EXPECT_FALSE(context.contains("publishingLimits"));
}

TEST_F(SubmissionCommands, OtherContentsForARecordedVersionAreRefusedWithoutASend) {
    service.on("POST", "/v1/submissions", {json_reply(receipt().dump())});
    // Both reviews are made before anything is recorded, because preparing other contents is
    // refused once the version has a receipt. The two share a request key and differ in content
    // digest.
    json free = prepare(input());
    json priced = prepare(input({{"priceMinor", 500}}));
    submit(input(), free["reviewDigest"]);
    EXPECT_EQ(refusal("marketplace_submit_release",
                      {{"input", input({{"priceMinor", 500}})}, {"reviewedDigest", priced["reviewDigest"]},
                       {"rightsConfirmed", true}}),
              "This local version already has a different submission request. Resume that request, or save a new "
              "library version before changing its license or destination.");
    // The one POST is the free submission; the priced one was stopped locally.
    EXPECT_EQ(writes_to("/v1/submissions"), 1);
}

// Two submits of one local version with different prices, both prepared before either was
// recorded: the other one records its request in the window between this submit's
// preparation and its transaction, and this one then finds that row inside the
// transaction and stops without writing or sending.
TEST_F(SubmissionCommands, ASubmissionRecordedMeanwhileStopsTheOtherContents) {
    service.on("POST", "/v1/submissions", {json_reply(receipt().dump())});
    const json priced = input({{"priceMinor", 500}});
    const json free = prepare(input());
    const std::string reviewed_free = free["reviewDigest"];
    const std::string reviewed_priced = prepare(priced)["reviewDigest"];
    std::string other_answer;
    // The hook runs after this submit has checked its review and before it opens its transaction,
    // which makes the race repeatable without threads.
    creator::run_before_recording_submissions_for_tests([&] {
        // Cleared first, since the nested submit passes the same point and would otherwise enter
        // the hook again.
        creator::run_before_recording_submissions_for_tests({});
        // The competing submit uses its own connection, as another instance of the program would,
        // and calls the function directly with the input already checked.
        store::Database second = MUST(store::open_database());
        auto checked = records::read_from_value<records::SubmissionInput>(input());
        auto sent = creator::marketplace_submit_release(second, *client, *checked, reviewed_free, true);
        other_answer = sent ? "sent" : sent.error();
    });
    // The wording differs from the refusal in the test above: there the other contents were found
    // during preparation, here only inside the transaction.
    EXPECT_EQ(refusal("marketplace_submit_release",
                      {{"input", priced}, {"reviewedDigest", reviewed_priced}, {"rightsConfirmed", true}}),
              "The saved submission changed. Reopen this library version to review it.");
    // Clears the hook even if the submit never reached it, so that it cannot run in a later test
    // with references to locals that are gone.
    creator::run_before_recording_submissions_for_tests({});
    EXPECT_EQ(other_answer, "sent");
    EXPECT_EQ(writes_to("/v1/submissions"), 1);
    // The surviving row holds the free content, so the priced submit did not overwrite what the
    // other one had recorded.
    EXPECT_EQ(count("SELECT COUNT(*) FROM task_marketplace_submissions WHERE request_digest=?1",
                    free["contentDigest"].get<std::string>()),
              1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM task_marketplace_submissions"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM task_marketplace_submission_revisions"), 0);
}

// The program is killed after the service applied the submission and before its receipt
// was recorded. The restarted program sends the recorded request again under the same
// key, and the service applies it once.
TEST_F(SubmissionCommands, ASubmissionSurvivesAKillBetweenSendingAndRecording) {
    service.on("POST", "/v1/submissions", {json_reply(receipt().dump())});
    const std::string reviewed = prepare(input())["reviewDigest"];
    // The callback opens its own connection and ignores the result, because the kill is meant to
    // strike before a receipt can be stored.
    ASSERT_TRUE(tovik::testing::killed_between_sending_and_recording(service, [&] {
        store::Database db = MUST(store::open_database());
        auto checked = records::read_from_value<records::SubmissionInput>(input());
        (void)creator::marketplace_submit_release(db, *client, *checked, reviewed, true);
    }));
    // The request is written before it is sent, so the kill leaves a row without a response. That
    // row is what makes a retry under the same key possible.
    EXPECT_EQ(count("SELECT COUNT(*) FROM task_marketplace_submissions WHERE response_json IS NULL"), 1);

    reset_client();  // the restarted program
    // The old review digest still holds after the restart, because the account, terms and contents
    // it covers are unchanged.
    json sent = submit(input(), reviewed);
    EXPECT_EQ(sent["release"], receipt());
    std::vector<std::string> keys = tovik::testing::write_keys(service);
    // The service received two POSTs with one key and applied the key once, so the second was
    // answered without creating another release.
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0], keys[1]);
    EXPECT_EQ(keys[0], sent["requestKey"]);
    EXPECT_EQ(service.applied(keys[0]), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM task_marketplace_submissions WHERE response_json IS NOT NULL"), 1);
}

TEST_F(SubmissionCommands, ACheckRecoversALostReceiptOrReportsWhatTheServiceKnows) {
    // A 503 leaves the outcome open: the service may or may not have applied the request, so the
    // row is kept without a receipt.
    service.on("POST", "/v1/submissions", {{503, "{}", {{"Content-Type", "application/json"}}}});
    json prepared = prepare(input());
    const std::string key = prepared["requestKey"];
    EXPECT_EQ(refusal("marketplace_submit_release",
                      {{"input", input()}, {"reviewedDigest", prepared["reviewDigest"]}, {"rightsConfirmed", true}}),
              "The marketplace could not complete this request. Retry to check the same request.");
    EXPECT_EQ(count("SELECT COUNT(*) FROM task_marketplace_submissions WHERE response_json IS NULL AND "
                    "completed_at IS NULL"),
              1);
    // The answers are used in order, one for each check below. The third is complete but carries
    // version 2, while a request expecting version 0 can only create version 1.
    service.on("GET", status_path(key),
               {json_reply(R"({"state":"unknown"})"), json_reply(R"({"state":"pending"})"),
                json_reply(json{{"state", "completed"}, {"response", receipt(2)}}.dump()),
                json_reply(json{{"state", "completed"}, {"response", receipt()}}.dump())});
    EXPECT_EQ(ok("marketplace_check_submission", {{"requestKey", key}}), (json{{"state", "unknown"}}));
    // "pending" is refused as a status that cannot be verified, whereas "unknown" above is passed
    // on to the caller.
    EXPECT_EQ(refusal("marketplace_check_submission", {{"requestKey", key}}),
              "The submission status could not be verified.");
    EXPECT_EQ(refusal("marketplace_check_submission", {{"requestKey", key}}),
              "The marketplace receipt does not match this submission. Keep the request and check its status again.");
    // The mismatched receipt was not stored, so the request stays open and the next check can
    // still complete it.
    EXPECT_EQ(count("SELECT COUNT(*) FROM task_marketplace_submissions WHERE response_json IS NULL"), 1);
    EXPECT_EQ(ok("marketplace_check_submission", {{"requestKey", key}})["response"], receipt());
    EXPECT_EQ(count("SELECT COUNT(*) FROM task_marketplace_submissions WHERE completed_at IS NOT NULL"), 1);
    // A key with no saved request is refused locally with the same message as one from another
    // account or connection.
    EXPECT_EQ(refusal("marketplace_check_submission", {{"requestKey", std::string(64, 'a')}}),
              "This submission belongs to a different account or marketplace connection.");
}

TEST_F(SubmissionCommands, ARequestToAListingThatMovedOnIsSupersededAndThenRevised) {
    const json to_listing = input({{"remotePackageId", "L1"}, {"expectedRemoteVersion", 3}});
    // The listing must stand at the expected version while the request is prepared; it moves on
    // only after the send has failed.
    answer_listing(3);
    service.on("POST", "/v1/submissions", {{503, "{}", {{"Content-Type", "application/json"}}}});
    json prepared = prepare(to_listing);
    // Input and listing both carry "MIT", so the comparison with the earlier release finds no
    // change of license.
    EXPECT_EQ(prepared["comparison"]["licenseChanged"], false);
    const std::string key = prepared["requestKey"];
    (void)refusal("marketplace_submit_release",
                  {{"input", to_listing}, {"reviewedDigest", prepared["reviewDigest"]}, {"rightsConfirmed", true}});

    // The status stays "unknown" for both checks. What changes the result is the listing: at
    // version 3 the request could still be applied, at version 5 it no longer can.
    service.on("GET", status_path(key), {json_reply(R"({"state":"unknown"})")});
    EXPECT_EQ(ok("marketplace_check_submission", {{"requestKey", key}}), (json{{"state", "unknown"}}));
    answer_listing(5);
    json superseded = ok("marketplace_check_submission", {{"requestKey", key}});
    EXPECT_EQ(superseded["state"], "superseded");
    EXPECT_EQ(superseded["latest"]["listing"]["version"], 5);
    // The superseded answer still returns the input as it was recorded, next to the newer listing,
    // so the user can revise from it.
    EXPECT_EQ(superseded["input"]["expectedRemoteVersion"], 3);

    // The revision differs from the recorded request only in the version it expects, 5 instead of
    // 3.
    const json revised_input = input({{"remotePackageId", "L1"}, {"expectedRemoteVersion", 5}});
    json revised = prepare(revised_input);
    // The key is kept because the local version is the same, and replacesDigest names the content
    // being replaced. That link lets the submit add a revision instead of refusing other contents.
    EXPECT_EQ(revised["requestKey"], key);
    EXPECT_EQ(revised["replacesDigest"], prepared["contentDigest"]);
    service.on("POST", "/v1/submissions", {json_reply(receipt(6).dump())});
    json sent = submit(revised_input, revised["reviewDigest"]);
    EXPECT_EQ(sent["release"]["version"], 6);
    // The first request keeps its row and the new contents go into a revision row. The receipt is
    // stored on the submission row, so there is still one answered submission.
    EXPECT_EQ(count("SELECT COUNT(*) FROM task_marketplace_submission_revisions"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM task_marketplace_submissions WHERE response_json IS NOT NULL"), 1);
}

TEST_F(SubmissionCommands, TheReleaseContextFollowsTheLatestEarlierSubmission) {
    // With nothing submitted yet the context holds the local review and the publishing limits, and
    // none of the three keys that refer to earlier requests.
    json first = ok("marketplace_creator_release_context", {{"accountId", "acct-1"}, {"packageId", "pkg"}, {"version", 1}});
    EXPECT_EQ(first["localReview"]["digest"], digest);
    EXPECT_EQ(first["publishingLimits"], json::array());
    EXPECT_FALSE(first.contains("exactRequest") || first.contains("unresolvedRequest") || first.contains("previous"));

    // Version 2 reuses the package text of version 1; the context looks up earlier submissions by
    // package id and local version.
    sql("INSERT INTO task_marketplace_packages(id,version,visibility,category,name,summary,status,package_json,"
        "created_at,updated_at) VALUES('pkg',2,'private','research','Watch deals','Reads the deals page.','active',?1,1,1)",
        package);
    service.on("POST", "/v1/submissions", {{503, "{}", {{"Content-Type", "application/json"}}}});
    (void)refusal("marketplace_submit_release",
                  {{"input", input()}, {"reviewedDigest", prepare(input())["reviewDigest"]}, {"rightsConfirmed", true}});
    // Version 1 was sent without an answer, so asking about version 2 points back to it as
    // unresolved.
    json unresolved = ok("marketplace_creator_release_context", {{"accountId", "acct-1"}, {"packageId", "pkg"}, {"version", 2}});
    EXPECT_EQ(unresolved["unresolvedRequest"]["localVersion"], 1);

    // Writes the receipt straight into the row, which turns the unresolved request into an
    // answered one without another send. completed_at is left empty, so the stored response alone
    // makes the difference.
    sql("UPDATE task_marketplace_submissions SET response_json=?1", receipt().dump());
    answer_listing(1);
    json previous = ok("marketplace_creator_release_context", {{"accountId", "acct-1"}, {"packageId", "pkg"}, {"version", 2}});
    EXPECT_EQ(previous["previous"]["localVersion"], 1);
    EXPECT_EQ(previous["previous"]["license"], "MIT");
    // The listing now names another creator and lacks a version. The context still succeeds and
    // reports the listing as unavailable, so one bad answer does not hide the rest of the release.
    service.on("GET", "/v1/me/packages/L1/latest", {json_reply(json{{"packageId", "L1"}, {"creator", {{"id", "x"}}}}.dump())});
    json unavailable = ok("marketplace_creator_release_context", {{"accountId", "acct-1"}, {"packageId", "pkg"}, {"version", 2}});
    EXPECT_EQ(unavailable["unavailableListing"],
              (json{{"packageId", "L1"}, {"message", "The marketplace could not verify the latest release of this listing."}}));

    // The account is compared with the signed-in one, as it is when preparing a submission.
    EXPECT_EQ(refusal("marketplace_creator_release_context", {{"accountId", "acct-2"}, {"packageId", "pkg"}, {"version", 2}}),
              "Your marketplace account changed. Review this submission again.");
}

}  // namespace
}  // namespace tovik::marketplace::testing
