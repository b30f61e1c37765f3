/*
 * Calls the marketplace commands by name, as the workspace does, and checks their answers. One
 * fixture registers them with no service configured, which shows the order of the checks:
 * arguments and caller, then the values, then the connection. The other runs them against a
 * scripted service with saved sessions and also inspects what was sent. Answers are compared as
 * text that starts with "ok:" or "error:", or through helpers that expect success or a refusal.
 */
#include <stdexcept>

#include "hosted_fixture.h"
#include "marketplace/hosted/marketplace_command.h"

namespace tovik::marketplace::hosted::testing {
namespace {

const std::string k_unavailable = "Marketplace accounts are not available in this build yet.";

// The build as it ships: the compiled-in document names no service.
class UnconfiguredCommandsTest : public ::testing::Test {
protected:
    // Googletest creates a new fixture object for each test, so SetUp fills an empty table every
    // time and no registration is made twice.
    ipc::CommandTable table;
    void SetUp() override { register_commands(table); }

    // The defaults describe a call from the local workspace. Tests of the caller check replace the
    // label and address, and an empty optional means that the caller's address is not known.
    std::string call(const char* command, const nlohmann::json& body = nlohmann::json::object(),
                     const std::string& label = "workspace-shell",
                     const std::optional<std::string>& url = ipc::testing::workspace_url) {
        return call_command(table, command, body, label, url);
    }
};

TEST_F(UnconfiguredCommandsTest, StatusIsUnavailableAndEveryOtherCommandSaysSo) {
    // Status is the one command here that succeeds without a service, so the workspace can show
    // the message as a state instead of handling an error.
    EXPECT_EQ(call("marketplace_account_status"),
              R"(ok:{"configured":false,"phase":"unavailable","account":null,"message":"Marketplace accounts are not )"
              R"(available in this build yet. Your tasks and private library work on this device."})");
    // The arguments must be valid in each case. They are checked before the connection, so a
    // missing or malformed one would produce a different sentence and hide the one expected here.
    struct Case {
        const char* command;
        nlohmann::json body;
    } cases[] = {
        {"marketplace_sign_out", nlohmann::json::object()},
        {"marketplace_cancel_sign_in", nlohmann::json::object()},
        {"marketplace_refresh_account", nlohmann::json::object()},
        {"marketplace_hosted_catalog", {{"offset", 0}}},
        {"marketplace_hosted_release", {{"packageId", "pkg-1"}, {"version", 1}}},
        {"marketplace_history_page", {{"accountId", "a"}, {"kind", "my_purchases"}}},
        {"marketplace_sign_in", nlohmann::json::object()},
        {"marketplace_report_context", {{"accountId", "a"}, {"releaseId", "r"}}},
        {"marketplace_acquire_download",
         {{"input",
           {{"releaseId", "r"}, {"packageId", "p"}, {"version", 1}, {"digest", std::string(64, 'a')},
            {"licenseDigest", std::string(64, 'b')}, {"accountId", "a"}}}}},
        {"marketplace_purchase",
         {{"refresh", true},
          {"input",
           {{"releaseId", "r"}, {"packageId", "p"}, {"version", 1}, {"digest", std::string(64, 'a')},
            {"licenseDigest", std::string(64, 'b')}, {"accountId", "a"}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(call(c.command, c.body), "error:" + k_unavailable);
    }
}

TEST_F(UnconfiguredCommandsTest, ArgumentsAndTheCallerAreCheckedFirst) {
    EXPECT_EQ(call("marketplace_hosted_catalog", {{"query", "x"}}),
              "error:invalid args `offset` for command `marketplace_hosted_catalog`: command "
              "marketplace_hosted_catalog missing required key offset");
    // Only the start is compared, which names the refused argument and leaves the wording after it
    // free. Text "3" is not converted to a number, and -1 is refused instead of wrapping round to
    // a large unsigned version.
    EXPECT_TRUE(call("marketplace_hosted_release", {{"packageId", "p"}, {"version", "3"}})
                    .starts_with("error:invalid args `version`"));
    EXPECT_TRUE(call("marketplace_hosted_release", {{"packageId", "p"}, {"version", -1}})
                    .starts_with("error:invalid args `version`"));
    // A known caller from outside the workspace and a caller without an address get different
    // sentences: the first is not allowed, the second could not be identified.
    EXPECT_EQ(call("marketplace_account_status", nlohmann::json::object(), "website-pane",
                   "https://example.com/"),
              "error:This action is available only from the local Tovik workspace.");
    EXPECT_EQ(call("marketplace_sign_out", nlohmann::json::object(), "workspace-shell", std::nullopt),
              "error:The local workspace caller could not be verified.");
}

TEST_F(UnconfiguredCommandsTest, AReleaseIsCheckedBeforeTheConnectionIsLoaded) {
    const std::string invalid = "error:Choose a valid marketplace release.";
    // The two limits are tried from both sides: an id of 80 characters passes and 81 does not,
    // version 999,999,999 passes and 1,000,000,000 does not. Passing shows as the unavailable
    // sentence, since the connection is looked at next. The underscore and the two-byte UTF-8
    // letter show that an id accepts less than any printable text.
    struct Case {
        std::string package_id;
        uint32_t version;
        std::string expected;
    } cases[] = {
        {"", 1, invalid},
        {std::string(81, 'p'), 1, invalid},
        {"pkg_1", 1, invalid},
        {"pkg-\xc3\xa9", 1, invalid},
        {"pkg-1", 0, invalid},
        {"pkg-1", 1'000'000'000, invalid},
        {std::string(80, 'p'), 999'999'999, "error:" + k_unavailable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.package_id);
        EXPECT_EQ(call("marketplace_hosted_release", {{"packageId", c.package_id}, {"version", c.version}}),
                  c.expected);
    }
}

TEST_F(UnconfiguredCommandsTest, AWorkThatEndsAbnormallyAnswersItsFixedSentence) {
    // A separate table, because the fixture's own one already has a command of this name from
    // SetUp.
    ipc::CommandTable own;
    add_marketplace_command(own, "marketplace_sign_out", "Sign-out could not be completed.",
                            [](const ipc::CommandArgs&, const ipc::CommandContext&) -> Result<platform::shell::AnswerBody> {
                                // The text of the exception must not reach the caller. The answer
                                // below is the fixed sentence given at registration.
                                throw std::runtime_error("internal detail");
                            });
    auto test_call = ipc::testing::make_call("workspace-shell", ipc::testing::workspace_url, "marketplace_sign_out", "{}");
    // Dispatching only starts the work, so the answer has to be waited for before it is described.
    // The assertion ends the test if none arrives.
    EXPECT_TRUE(own.dispatch_command(test_call.call));
    ASSERT_TRUE(test_call.answer->wait());
    EXPECT_EQ(test_call.answer->describe(), "error:Sign-out could not be completed.");
    EXPECT_EQ(own.execution_of("marketplace_sign_out"), ipc::Execution::asynchronous);
}

// Adds nothing to the base fixture; it gives these tests a suite name of their own.
class HostedCommandsTest : public HostedClientTest {};

TEST_F(HostedCommandsTest, TheCatalogSendsItsFixedQueryWithoutASession) {
    const std::string page = R"({"items":[],"nextCursor":null,"nextOffset":null,"query":"deals"})";
    // The whole target is matched, so the order of the parameters counts. The spaces around
    // "deals" are trimmed, and the cursor comes last.
    service.on("GET", "/v1/catalog?limit=20&offset=40&q=deals&offers=test&packs=1&cursor=c-1_2", {json_reply(page)});
    EXPECT_EQ(ok("marketplace_hosted_catalog", {{"offset", 40}, {"query", "  deals  "}, {"cursor", "c-1_2"}}),
              nlohmann::json::parse(page));
    EXPECT_FALSE(service.requests().back().headers.contains("authorization"));

    // Without a query the q parameter is still sent, empty, whereas a missing cursor is left out
    // altogether.
    service.on("GET", "/v1/catalog?limit=20&offset=0&q=&offers=test&packs=1", {json_reply(page)});
    ok("marketplace_hosted_catalog", {{"offset", 0}});
    EXPECT_EQ(requests_to("GET", "/v1/catalog?limit=20&offset=0&q=&offers=test&packs=1"), 1);

    // The limit of 120 counts UTF-16 units. Sixty of these characters make 120 units and pass,
    // sixty-one make 122 and are refused; counting characters would accept both, and counting
    // bytes would refuse both, as sixty already take 240.
    const std::string outside_bmp = "\xf0\x9f\x98\x80";  // one character, two UTF-16 units
    std::string sixty, sixty_one;
    for (int i = 0; i < 60; ++i)
        sixty += outside_bmp;
    sixty_one = sixty + outside_bmp;
    // The 150 spaces would trim to nothing, yet they are refused, so the length is measured before
    // trimming. An empty cursor is refused too, although leaving the cursor out is allowed.
    struct Case {
        nlohmann::json body;
        std::string expected;
    } cases[] = {
        {{{"offset", 10001}}, "Choose a valid catalog page."},
        {{{"offset", 0}, {"query", std::string(150, ' ')}}, "Use up to 120 characters to search the catalog."},
        {{{"offset", 0}, {"query", sixty_one}}, "Use up to 120 characters to search the catalog."},
        {{{"offset", 0}, {"cursor", ""}}, "Choose a valid catalog page."},
        {{{"offset", 0}, {"cursor", std::string(513, 'c')}}, "Choose a valid catalog page."},
        {{{"offset", 0}, {"cursor", "a=b"}}, "Choose a valid catalog page."},
        {{{"offset", 0}, {"cursor", "a/b"}}, "Choose a valid catalog page."},
    };
    // Remembered so that the refused inputs can be shown to have sent nothing.
    const std::size_t sent = service.requests().size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.dump());
        EXPECT_EQ(refusal("marketplace_hosted_catalog", c.body), c.expected);
    }
    EXPECT_EQ(service.requests().size(), sent);
    // Both values sit exactly on their limits. No reply is scripted for this address, so the call
    // still ends in a refusal, but the one extra request proves that the input itself was
    // accepted.
    refusal("marketplace_hosted_catalog", {{"offset", 10000}, {"query", sixty}});
    EXPECT_EQ(service.requests().size(), sent + 1);
}

TEST_F(HostedCommandsTest, AReleaseIsReadAnonymously) {
    service.on("GET", "/v1/packages/pkg-1/releases/7", {json_reply(R"({"id":"rel-1","version":7})")});
    // A valid session is saved on purpose: the request must go out without its token even when one
    // is available.
    save_session(3000);
    EXPECT_EQ(ok("marketplace_hosted_release", {{"packageId", "pkg-1"}, {"version", 7}})["id"], "rel-1");
    EXPECT_FALSE(service.requests().back().headers.contains("authorization"));
    // Nothing is scripted for pkg-2, and the service's refusal reaches the user as a sentence
    // about the release.
    EXPECT_EQ(refusal("marketplace_hosted_release", {{"packageId", "pkg-2"}, {"version", 7}}),
              "This marketplace release is no longer available.");
}

TEST_F(HostedCommandsTest, HistoryPagesAreForTheSignedInAccountOnly) {
    save_session(3000);
    // The history commands compare the account id they are given with the signed-in account, so
    // its details are scripted before the first call.
    service.on("GET", "/v1/me", {json_reply(account_json("acct-1"))});
    service.on("GET", "/v1/me/purchases?cursor=next-1", {json_reply(R"({"items":[],"nextCursor":null})")});
    EXPECT_EQ(ok("marketplace_history_page", {{"accountId", "acct-1"}, {"kind", "my_purchases"}, {"cursor", "next-1"}}),
              nlohmann::json::parse(R"({"items":[],"nextCursor":null})"));
    EXPECT_EQ(service.requests().back().headers["authorization"], "Bearer access-1");
    // The first case names another account than the signed-in one, the second needs a moderator,
    // which this account is not. The capital M in the third shows that kinds are matched by exact
    // case, as otherwise it would get the moderator sentence.
    struct Case {
        nlohmann::json body;
        std::string expected;
    } cases[] = {
        {{{"accountId", "acct-0"}, {"kind", "my_purchases"}}, "Your marketplace account changed. Reload this page."},
        {{{"accountId", "acct-1"}, {"kind", "moderation_reports"}}, "Moderator access is required."},
        {{{"accountId", "acct-1"}, {"kind", "Moderation_reports"}}, "Choose a valid marketplace history."},
        {{{"accountId", "acct-1"}, {"kind", "my_reports"}, {"cursor", "a=b"}},
         "This page cursor is invalid. Refresh the list."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.dump());
        EXPECT_EQ(refusal("marketplace_history_page", c.body), c.expected);
    }
    EXPECT_EQ(requests_to("GET", "/v1/me/reports"), 0);
}

TEST_F(HostedCommandsTest, AccountCommandsAnswerTheStateAndNeverATokens) {
    EXPECT_EQ(ok("marketplace_account_status")["phase"], "signed_out");
    // Ten seconds remain, but without a refresh token the session already counts as expired. One
    // with 3000 seconds left is treated as valid, so a session is given up a little before its
    // actual end.
    save_session(10, std::nullopt);
    // The status call above has already used the current client, so a new one is needed to start
    // from the session just saved.
    reset_client();
    EXPECT_EQ(ok("marketplace_account_status")["phase"], "expired");
    // This access token ran out an hour ago, yet the state is signed in, because a refresh token
    // can still renew it.
    save_session(-3600, "refresh-1");
    reset_client();
    nlohmann::json state = ok("marketplace_account_status");
    EXPECT_EQ(state["phase"], "signed_in");
    EXPECT_EQ(state["account"]["id"], "acct-1");
    // Searches the whole written state, so a token would be found under whatever key it appeared.
    EXPECT_EQ(state.dump().find("access-1"), std::string::npos);
    EXPECT_EQ(state.dump().find("refresh-1"), std::string::npos);

    // A refresh that finds the session expired keeps the sentence, and the state shows it.
    service.on("POST", "/oauth/token", {json_reply(R"({"error":"invalid_grant"})", 400)});
    // The expired session must be renewed first, and the token service rejects that. The command
    // still succeeds, with the failure carried inside the state.
    state = ok("marketplace_refresh_account");
    EXPECT_EQ(state["phase"], "expired");
    EXPECT_EQ(state["message"], "Your marketplace session expired. Sign in again to continue.");

    // With 3000 seconds left no renewal is needed, so the rejecting token reply scripted above
    // does not get in the way.
    save_session(3000);
    reset_client();
    service.on("GET", "/v1/me", {json_reply(account_json("acct-1", true))});
    state = ok("marketplace_refresh_account");
    EXPECT_EQ(state["phase"], "signed_in");
    EXPECT_EQ(state["account"]["moderator"], true);
    // The new moderator flag must reach the saved session as well as the answer, or it would be
    // lost when the next client loads that session.
    EXPECT_TRUE(saved_session()->account.moderator);
    // Refreshing may update the details of an account but not swap it for another, so an answer
    // about acct-9 is refused while acct-1 is signed in.
    service.on("GET", "/v1/me", {json_reply(account_json("acct-9"))});
    EXPECT_EQ(refusal("marketplace_refresh_account"), "The account changed unexpectedly. Sign out and reconnect.");

    // Also shows that the refused refresh just before did not sign the user out.
    EXPECT_EQ(ok("marketplace_cancel_sign_in")["phase"], "signed_in");  // nothing to cancel
    EXPECT_EQ(ok("marketplace_sign_out")["phase"], "signed_out");
    // Signing out has to remove the stored session too, since a state kept only in memory would
    // come back with the next client.
    EXPECT_FALSE(saved_session());
    EXPECT_EQ(ok("marketplace_sign_out")["phase"], "signed_out");  // no entry counts as removed
}

}  // namespace
}  // namespace tovik::marketplace::hosted::testing
