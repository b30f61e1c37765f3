#include "marketplace/hosted/reports.h"

#include <filesystem>

#include "hosted_fixture.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "store/migrated_store.h"
#include "store/temp_folder.h"
#include "store/test_database.h"
#include "support/crypto.h"
#include "upgrade/upgrade_list.h"

namespace tovik::marketplace::hosted::testing {
namespace {

// Has the form of a SHA-256 digest in lower-case hex. The service's release context and input()
// share it, so they agree unless a test changes one; the "bad digest" case has the same length in
// upper case.
const std::string k_release_digest(64, 'd');

class ReportsTest : public HostedClientTest {
protected:
    // Declared before data_home, whose initializer reads its path. Members are destroyed in
    // reverse order, so the folder also outlives the environment setting that points into it.
    tovik::testing::TempFolder folder;
    tovik::testing::ScopedEnvironment data_home{"XDG_DATA_HOME", folder.path().string()};

    void SetUp() override {
        HostedClientTest::SetUp();
        // This must be the place store::open_database() derives from XDG_DATA_HOME, because
        // count() and the tests open the database without naming a path.
        std::filesystem::path path = folder.path() / "app.tovik.desktop" / "tovik.sqlite";
        std::filesystem::create_directories(path.parent_path());
        store::Database db = tovik::testing::create_current_database(path);
        // 3000 seconds is far outside the renewal window, so these tests run without a token
        // renewal, for which no answer is set up here.
        save_session(3000);
        service.on("GET", "/v1/me", {json_reply(account_json("acct-1"))});
        service.on("GET", "/v1/releases/rel-1/report-context",
                   {json_reply(nlohmann::json{{"id", "rel-1"}, {"name", "Watch deals"}, {"version", 3},
                                              {"digest", k_release_digest}}
                                   .dump())});
    }

    // Passes the identity and reason checks as it stands, so a test that changes one field knows
    // which field caused a refusal.
    static nlohmann::json input(const std::string& reason = "It opens pages it does not list.") {
        return {{"accountId", "acct-1"},
                {"requestId", "0f8fad5b-d9cb-469f-a165-70867728950e"},
                {"releaseId", "rel-1"},
                {"digest", k_release_digest},
                {"reason", reason}};
    }
    // The receipt names the message only by the SHA-256 of its reason. Passing another text
    // therefore gives a well-formed receipt that belongs to a different message.
    static std::string receipt_for(const std::string& reason) {
        return nlohmann::json{{"id", "rep-1"},
                              {"releaseId", "rel-1"},
                              {"digest", k_release_digest},
                              {"reasonDigest", support::sha256_hex(reason)},
                              {"status", "received"}}
            .dump();
    }
    // Opens its own connection on each call, so it counts what the commands left in the database
    // file and not the state of a handle they hold.
    int64_t count(const std::string& query) {
        store::Database db = MUST(store::open_database());
        return MUST(store::query_integer(db, query));
    }
    nlohmann::json prepare(const nlohmann::json& body = input()) {
        return ok("marketplace_prepare_report", {{"input", body}});
    }
};

// The checks run on the input alone: the release context is not even fetched for a refused body.
TEST_F(ReportsTest, ReasonsAndIdentitiesAreCheckedBeforeAnythingIsSent) {
    const std::string reason_rule =
        "Describe the problem using 1–4000 characters. Remove credentials and private file references before sharing.";
    const std::string identity_rule = "Choose a valid marketplace release and review the report again.";
    auto with = [](const char* key, const std::string& value) {
        nlohmann::json body = input();
        body[key] = value;
        return body;
    };
    struct Case {
        const char* name;
        nlohmann::json body;
        std::string expected;
    } cases[] = {
        {"only spaces", with("reason", "     "), reason_rule},
        {"form feed", with("reason", "a\fb"), reason_rule},
        {"next line", with("reason", "a\xc2\x85z"), reason_rule},
        {"too long", with("reason", std::string(4001, 'r')), reason_rule},
        {"a credential", with("reason", "use password=hunter2 to log in"), reason_rule},
        {"short request id", with("requestId", std::string(15, 'r')), identity_rule},
        {"request id with a dot", with("requestId", "0f8fad5b.d9cb469fa16570867728950e"), identity_rule},
        {"bad digest", with("digest", std::string(64, 'D')), identity_rule},
    };
    // The next-line case is U+0085 in UTF-8, a control character outside ASCII, so a test of
    // single bytes below 0x20 would miss it. The 4001-character reason is one over the limit.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal("marketplace_prepare_report", {{"input", c.body}}), c.expected);
    }
    EXPECT_EQ(requests_to("GET", "/v1/releases/rel-1/report-context"), 0);
    // The raw text has 2 + 4000 + 3 = 4005 characters and is still accepted, so the length is
    // measured after trimming both ends.
    nlohmann::json accepted = prepare(with("reason", "  " + std::string(4000, 'r') + "\t\n "));
    EXPECT_EQ(accepted["input"]["reason"], std::string(4000, 'r'));
    // Only the outer white space goes: the inner line feed and tab stay, while the closing
    // carriage return and line feed are dropped.
    EXPECT_EQ(prepare(with("reason", "line one\nline\ttwo\r\n"))["input"]["reason"], "line one\nline\ttwo");
}

TEST_F(ReportsTest, TheReviewDigestFollowsWhatTheUserSaw) {
    nlohmann::json first = prepare();
    nlohmann::json second = prepare();
    // Preparing twice is repeatable, which lets send recompute the review and compare it with the
    // digest the user confirmed.
    EXPECT_EQ(first["requestKey"], second["requestKey"]);
    EXPECT_EQ(first["reviewDigest"], second["reviewDigest"]);
    // The key covers the connection, the account and the request id, but not the reason. An edited
    // message under the same request id therefore meets the row already saved for it.
    EXPECT_EQ(first["requestKey"],
              support::sha256_hex("report:" + client->connection_id() + ":acct-1:0f8fad5b-d9cb-469f-a165-70867728950e"));

    // Only the display name differs; the account id and the report stay as they were. The review
    // digest must still move, since the user was shown the old name.
    nlohmann::json renamed = nlohmann::json::parse(account_json("acct-1"));
    renamed["displayName"] = "Ada L.";
    service.on("GET", "/v1/me", {json_reply(renamed.dump())});
    EXPECT_NE(prepare()["reviewDigest"], first["reviewDigest"]);
    EXPECT_EQ(refusal("marketplace_send_report",
                      {{"input", input()}, {"reviewedDigest", first["reviewDigest"]}, {"confirmed", true}}),
              "The reviewed report changed. Review the exact message and release again.");
    // The digest is as stale as in the call above, yet the answer is about confirmation, so that
    // check comes before the digest comparison.
    EXPECT_EQ(refusal("marketplace_send_report",
                      {{"input", input()}, {"reviewedDigest", first["reviewDigest"]}, {"confirmed", false}}),
              "Review and confirm the message before sending it to marketplace moderators.");
    EXPECT_EQ(count("SELECT COUNT(*) FROM task_marketplace_report_requests"), 0);
    EXPECT_EQ(requests_to("POST", "/v1/releases/rel-1/report"), 0);
}

TEST_F(ReportsTest, ASentReportIsSavedWithItsReceiptAndNeverSentTwice) {
    const std::string reason = "It opens pages it does not list.";
    service.on("POST", "/v1/releases/rel-1/report", {json_reply(receipt_for(reason))});
    nlohmann::json review = prepare();
    nlohmann::json receipt = ok("marketplace_send_report",
                                {{"input", input()}, {"reviewedDigest", review["reviewDigest"]}, {"confirmed", true}});
    EXPECT_EQ(receipt["id"], "rep-1");
    // The last request in the log is the POST itself, so nothing is sent after it.
    StandInService::Request sent = service.requests().back();
    EXPECT_EQ(sent.headers["idempotency-key"], review["requestKey"]);
    // The body holds just the digest and the reason; the release id travels in the path and the
    // request key in the header.
    EXPECT_EQ(nlohmann::json::parse(sent.body), (nlohmann::json{{"digest", k_release_digest}, {"reason", reason}}));

    // "x" matches no review. It is accepted because the saved receipt answers this call, without a
    // new comparison or POST.
    EXPECT_EQ(ok("marketplace_send_report", {{"input", input()}, {"reviewedDigest", "x"}, {"confirmed", true}}), receipt);
    EXPECT_EQ(requests_to("POST", "/v1/releases/rel-1/report"), 1);
    // The request id is unchanged, so the key finds the saved row, and the new reason conflicts
    // with the input stored there.
    EXPECT_EQ(refusal("marketplace_send_report",
                      {{"input", input("Another reason.")}, {"reviewedDigest", "x"}, {"confirmed", true}}),
              "This saved report cannot change. Recover its receipt or retry its original message.");

    // Writes to the table directly, past the commands, to show that the database itself refuses a
    // change to the saved input.
    store::Database db = MUST(store::open_database());
    EXPECT_EQ(db.execute("UPDATE task_marketplace_report_requests SET input_json='{}'").error(),
              "Report requests are immutable");
}

TEST_F(ReportsTest, AMismatchedReceiptIsNotSavedAndAStatusCheckRecoversIt) {
    service.on("POST", "/v1/releases/rel-1/report", {json_reply(receipt_for("some other reason"))});
    nlohmann::json review = prepare();
    EXPECT_EQ(refusal("marketplace_send_report",
                      {{"input", input()}, {"reviewedDigest", review["reviewDigest"]}, {"confirmed", true}}),
              "The report receipt does not match this message. Check status again.");
    // The row stays open after the bad receipt, so the report can still be recovered by its key.
    EXPECT_EQ(count("SELECT COUNT(*) FROM task_marketplace_report_requests WHERE response_json IS NULL"), 1);

    const std::string key = review["requestKey"];
    // The two answers are given in order: the first check learns nothing and leaves the row open,
    // the second brings the matching receipt.
    service.on("GET", "/v1/requests/" + key,
               {json_reply(R"({"state":"unknown"})"),
                json_reply(nlohmann::json{{"state", "completed"},
                                          {"response", nlohmann::json::parse(receipt_for(input()["reason"]))}}
                               .dump())});
    EXPECT_EQ(ok("marketplace_check_report", {{"requestKey", key}}), (nlohmann::json{{"state", "unknown"}}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM task_marketplace_report_requests WHERE response_json IS NULL"), 1);
    EXPECT_EQ(ok("marketplace_check_report", {{"requestKey", key}}), (nlohmann::json{{"state", "completed"}}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM task_marketplace_report_requests WHERE completed_at IS NOT NULL"), 1);
    // This key has the right length and alphabet but no row, so the refusal is about the lookup.
    EXPECT_EQ(refusal("marketplace_check_report", {{"requestKey", std::string(64, 'a')}}),
              "The saved report was not found.");
}

// The program is killed after the service applied the report and before the answer was
// recorded. After the restart the saved message is sent again under the same key, and
// the service applies it once.
TEST_F(ReportsTest, AReportSurvivesAKillBetweenSendingAndRecording) {
    const std::string reason = input()["reason"];
    service.on("POST", "/v1/releases/rel-1/report", {json_reply(receipt_for(reason))});
    const std::string reviewed = prepare()["reviewDigest"];
    ASSERT_TRUE(tovik::testing::killed_between_sending_and_recording(service, [&] {
        store::Database db = MUST(store::open_database());
        auto checked = records::read_from_value<records::ReportInput>(input());
        (void)marketplace_send_report(db, *client, *checked, reviewed, true);
    }));

    // The row exists although no answer was recorded, which shows that it is written before the
    // request goes out.
    EXPECT_EQ(count("SELECT COUNT(*) FROM task_marketplace_report_requests WHERE response_json IS NULL"), 1);
    reset_client();  // the restarted program
    // The digest is not compared for a saved request that still lacks its receipt, so the
    // restarted program can finish it without a new review.
    nlohmann::json receipt =
        ok("marketplace_send_report", {{"input", input()}, {"reviewedDigest", "unused"}, {"confirmed", true}});
    EXPECT_EQ(receipt["id"], "rep-1");

    // Two writes reached the service under one key and it applied one, so the idempotency key is
    // what prevents a second report.
    std::vector<std::string> keys = tovik::testing::write_keys(service);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0], keys[1]);
    EXPECT_EQ(service.applied(keys[0]), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM task_marketplace_report_requests WHERE response_json IS NOT NULL"), 1);
}

}  // namespace
}  // namespace tovik::marketplace::hosted::testing
