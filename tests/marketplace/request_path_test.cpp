/*
 * Follows a marketplace request from the saved session to its answer. A session near its expiry,
 * or one answered with 401, is renewed at the token endpoint, its account is looked up, and the
 * new session is saved before the request goes out with the new token. The client remembers what
 * it learned from the credential store, so some tests reset it before saving another session.
 * Results are judged by the returned text, the service's request log and the session left in the
 * store.
 */
#include "marketplace/hosted/request_path.h"

#include "hosted_fixture.h"
#include "marketplace/hosted/account_status.h"

namespace tovik::marketplace::hosted::testing {
namespace {

class RequestPathTest : public HostedClientTest {
protected:
    // Folds success and failure into one string. JSON answers come back in compact form, so
    // expected texts have no spaces. A given expected account must match the signed-in one;
    // nullopt skips that check.
    std::string get(const std::string& path, const std::optional<std::string>& expected = std::nullopt) {
        auto answer = send_marketplace_request(*client, path, MarketplaceRequest{}, expected);
        return answer ? answer->dump() : answer.error();
    }
    // A renewal needs both answers: the token endpoint supplies the new tokens, and /v1/me tells
    // which account they belong to.
    void renewal_answers(const std::string& token_body, const std::string& account_id = "acct-1") {
        service.on("POST", "/oauth/token", {json_reply(token_body)});
        service.on("GET", "/v1/me", {json_reply(account_json(account_id))});
    }
};

TEST_F(RequestPathTest, WithoutASessionNothingIsSentAndTheStoreIsReadOnce) {
    EXPECT_EQ(get("/v1/me/releases"), "Sign in to the marketplace to continue.");
    credentials.set_accessible(false);  // a second read of the store would now fail
    // The same message, not a store error, shows that the client remembers the missing session.
    EXPECT_EQ(get("/v1/me/releases"), "Sign in to the marketplace to continue.");
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(RequestPathTest, RenewsOnlyWithinThirtySecondsOfExpiry) {
    // One second outside the window: 31 seconds left is sent as it is, while the 20 seconds below
    // lead to a renewal first.
    save_session(31);
    service.on("GET", "/v1/me/releases", {json_reply(R"({"items":[]})")});
    EXPECT_EQ(get("/v1/me/releases"), R"({"items":[]})");
    EXPECT_EQ(requests_to("POST", "/oauth/token"), 0);
    EXPECT_EQ(service.requests().back().headers["authorization"], "Bearer access-1");

    // Drops what the client remembers of the first session, so the next request reads the one
    // saved below.
    reset_client();
    save_session(20);
    service.on("GET", "/v1/me/releases", {json_reply(R"({"items":[]})")});
    renewal_answers(token_json("access-2", 600));  // no refresh token in the answer
    EXPECT_EQ(get("/v1/me/releases"), R"({"items":[]})");
    EXPECT_EQ(requests_to("POST", "/oauth/token"), 1);
    EXPECT_EQ(service.requests().back().headers["authorization"], "Bearer access-2");
    auto saved = saved_session();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->access_token, "access-2");
    EXPECT_EQ(saved->refresh_token, "refresh-1");  // the old refresh token is kept
    // The new expiry is the time of renewal plus 600 seconds; comparing with 590 leaves ten
    // seconds for the test itself to run.
    EXPECT_GE(saved->expires_at, unix_now_seconds() + 590);
}

TEST_F(RequestPathTest, AnUnauthorizedAnswerRenewsAndRetriesOnce) {
    // Far from expiry, so only the 401 can cause the renewal.
    save_session(3000);
    renewal_answers(token_json("access-2", 600, "refresh-2"));
    // The answers are used in order: the first attempt gets the 401, the retry gets the body.
    service.on("GET", "/v1/me/releases", {json_reply("{}", 401), json_reply(R"({"ok":1})")});
    EXPECT_EQ(get("/v1/me/releases"), R"({"ok":1})");
    EXPECT_EQ(requests_to("GET", "/v1/me/releases"), 2);

    // A single listed answer serves repeated requests, so the retry is refused as well. This call
    // adds two GETs and one renewal, which gives the totals of 4 and 2 below.
    service.on("GET", "/v1/me/releases", {json_reply("{}", 401)});
    EXPECT_EQ(get("/v1/me/releases"), "Your marketplace session expired. Sign in again to continue.");
    EXPECT_EQ(requests_to("GET", "/v1/me/releases"), 4);
    EXPECT_EQ(requests_to("POST", "/oauth/token"), 2);
}

TEST_F(RequestPathTest, ARequestRenewedBeforeItsFirstSendIsNotRetried) {
    // Five seconds left forces the renewal before the first send. That uses up the one renewal a
    // request may have, so the 401 that follows is final.
    save_session(5);
    renewal_answers(token_json("access-2", 600));
    service.on("GET", "/v1/me/releases", {json_reply("{}", 401)});
    EXPECT_EQ(get("/v1/me/releases"), "Your marketplace session expired. Sign in again to continue.");
    EXPECT_EQ(requests_to("GET", "/v1/me/releases"), 1);
}

// Tokens as long as the identity service may send are saved whole and sent on.
TEST_F(RequestPathTest, TheLongestTokensAreSavedAndUsed) {
    // Both tokens are 16 KiB, so the saved session exceeds 32 KiB and must come back from the
    // store without being cut.
    const std::string access(16'384, 'a');
    save_session(5);
    renewal_answers(token_json(access, 600, std::string(16'384, 'r')));
    service.on("GET", "/v1/me/releases", {json_reply("[]")});
    EXPECT_EQ(get("/v1/me/releases"), "[]");
    EXPECT_EQ(service.requests().back().headers["authorization"], "Bearer " + access);
    auto saved = saved_session();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->access_token, access);
    EXPECT_EQ(saved->refresh_token, std::string(16'384, 'r'));
}

TEST_F(RequestPathTest, RenewalRefusals) {
    struct Case {
        const char* name;
        std::optional<std::string> refresh;
        std::string token_answer;
        std::string account;
        std::string expected;
    } cases[] = {
        {"no refresh token", std::nullopt, token_json("access-2"), "acct-1",
         "Your marketplace session expired. Sign in again to continue."},
        {"another account", "refresh-1", token_json("access-2"), "acct-2",
         "The renewed session belongs to another account. Sign out and reconnect."},
        {"grant refused", "refresh-1", R"({"error":"invalid_grant"})", "acct-1",
         "Your marketplace session expired. Sign in again to continue."},
    };
    // Each session has five seconds left, so the request cannot go out before the renewal has
    // succeeded.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_client();
        save_session(5, c.refresh);
        // Only the refused grant contains "error", so it is sent with status 400 and the token
        // answers with 200.
        service.on("POST", "/oauth/token",
                   {json_reply(c.token_answer, c.token_answer.find("error") != std::string::npos ? 400 : 200)});
        service.on("GET", "/v1/me", {json_reply(account_json(c.account))});
        EXPECT_EQ(get("/v1/me/releases"), c.expected);
        // With "another account" the token endpoint has already issued access-2, so a new session
        // is saved only after its account is confirmed.
        EXPECT_EQ(saved_session()->access_token, "access-1");  // nothing was saved
        EXPECT_EQ(requests_to("GET", "/v1/me/releases"), 0);
    }
}

TEST_F(RequestPathTest, AnotherAccountIsRefusedBeforeAnythingIsSent) {
    save_session(3000);
    service.on("GET", "/v1/me/releases", {json_reply("[]")});
    // The saved session belongs to acct-1. The comparison uses that stored account, so the
    // mismatch is found without asking the service.
    EXPECT_EQ(get("/v1/me/releases", "acct-2"),
              "Your marketplace account changed. Review this release again before continuing.");
    EXPECT_TRUE(service.requests().empty());
    EXPECT_EQ(get("/v1/me/releases", "acct-1"), "[]");
}

TEST_F(RequestPathTest, SigningOutMeanwhileDiscardsTheAnswer) {
    save_session(3000);
    service.on("GET", "/v1/me/releases", {json_reply("[]")});
    // Signs out while the request is under way: the service has received it but has not answered
    // yet. The "[]" that follows is a good answer, yet it must not reach a caller whose session is
    // gone.
    service.before_answer([this](const StandInService::Request&) { ASSERT_TRUE(sign_out(*client)); });
    EXPECT_EQ(get("/v1/me/releases"), "Sign-in was cancelled. You can try again whenever you are ready.");
    service.before_answer(nullptr);
    // The late answer must not bring the removed session back into the store.
    EXPECT_FALSE(saved_session());
}

TEST_F(RequestPathTest, SavedSessionsAreCheckedAndAFailedSaveIsNotTrustedUntilSignOut) {
    records::Session bad_token{"has space", std::nullopt, unix_now_seconds() + 3000, sample_account()};
    // Written straight to the store, so the token with a space is met by the check made on
    // reading.
    ASSERT_TRUE(credentials.write(session_entry_target(client->connection_id()), write_session_json(bad_token)));
    EXPECT_EQ(get("/v1/me/releases"), "The saved session is invalid. Sign out and reconnect.");

    save_session(5);
    // The credential store locks while the renewal reads the account, so the save fails.
    renewal_answers(token_json(std::string(2000, 't'), 600));
    // The account lookup is the last request before the save, so the new tokens have been issued
    // by the time the store locks.
    service.before_answer([this](const StandInService::Request& request) {
        if (request.method == "GET" && request.target == "/v1/me")
            credentials.set_accessible(false);
    });
    const std::string unverifiable =
        "Tovik could not verify the saved session in the system credential store. Sign out to clear it, then "
        "reconnect.";
    EXPECT_EQ(get("/v1/me/releases"),
              "The system credential store could not save this session. Allow access and sign in again.");
    service.before_answer(nullptr);
    credentials.set_accessible(true);
    // The store is accessible again, but the client does not fall back on the old entry after the
    // failed save; the refusal lasts until sign-out.
    EXPECT_EQ(get("/v1/me/releases"), unverifiable);
    // The status call itself succeeds and carries the problem in its phase and message, so an
    // interface can show it and offer sign-out.
    auto status = MUST(account_status(*client));
    EXPECT_EQ(status.phase, "error");
    EXPECT_EQ(status.message, unverifiable);
    auto signed_out = MUST(sign_out(*client));
    EXPECT_EQ(signed_out.phase, "signed_out");
    // Back to the ordinary signed-out answer, so signing out also cleared the mark left by the
    // failed save.
    EXPECT_EQ(get("/v1/me/releases"), "Sign in to the marketplace to continue.");
}

TEST_F(RequestPathTest, SessionTextsAreReadStrictly) {
    const std::string account = R"({"id":"a","displayName":"A","creatorPolicyAccepted":false,"moderator":false})";
    struct Case {
        const char* name;
        std::string text;
        bool readable;
    } cases[] = {
        {"plain", R"({"accessToken":"t","expiresAt":5,"account":)" + account + "}", true},
        {"line feed after", R"({"accessToken":"t","expiresAt":5,"account":)" + account + "}\n", true},
        {"character after", R"({"accessToken":"t","expiresAt":5,"account":)" + account + "}x", false},
        {"extra session key", R"({"accessToken":"t","expiresAt":5,"x":1,"account":)" + account + "}", false},
        {"extra account key",
         R"({"accessToken":"t","expiresAt":5,"account":{"id":"a","displayName":"A","creatorPolicyAccepted":false,"moderator":false,"x":1}})",
         true},
        {"account without moderator",
         R"({"accessToken":"t","expiresAt":5,"account":{"id":"a","displayName":"A","creatorPolicyAccepted":false}})",
         false},
    };
    // The two levels differ: an unknown key beside expiresAt makes the text unreadable, while one
    // inside account is ignored. A missing refreshToken is accepted, a missing moderator is not. A
    // final line feed is allowed, any other trailing character is not.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = read_session_json(c.text);
        EXPECT_EQ(read.has_value(), c.readable) << (read ? "" : read.error());
        if (!read) {
            EXPECT_EQ(read.error(), "The saved marketplace session is unreadable. Sign out and reconnect.");
        }
    }
    records::Session session{"t", std::nullopt, 5, sample_account()};
    // Compares the exact text: the key order is fixed, and absent optional values are written as
    // null, not left out.
    EXPECT_EQ(write_session_json(session),
              R"({"accessToken":"t","refreshToken":null,"expiresAt":5,"account":{"id":"acct-1","displayName":"Ada",)"
              R"("creatorPolicyAccepted":true,"creatorPolicyDigest":null,"moderator":false}})");
}

}  // namespace
}  // namespace tovik::marketplace::hosted::testing
