#include "marketplace/hosted/transport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "marketplace/hosted/client_checks.h"
#include "stand_in_service.h"

namespace tovik::marketplace::hosted {
namespace {

using tovik::testing::json_reply;
using tovik::testing::StandInService;

class MarketplaceTransportTest : public ::testing::Test {
protected:
    // Must stay declared before transport: members are initialised in declaration order, and the
    // transport's initialiser asks the service for its settings. In destruction the order
    // reverses, so the fixture gives up its transport before the service goes.
    StandInService service;
    std::shared_ptr<MarketplaceTransport> transport = make_http_transport(service.connection_config());

    // Folds success and failure into one string. A failure is its message, with " [unauthorized]"
    // appended when that flag is set, so comparing the text also checks the flag; a success is the
    // compact JSON dump. No token is passed, so these reads go out without an authorization
    // header.
    std::string read_outcome(const std::string& path) {
        auto answer = transport->get_json(path, std::nullopt);
        if (!answer)
            return answer.error().message + (answer.error().unauthorized ? " [unauthorized]" : "");
        return answer->dump();
    }
    // Each call under a key of its own, so the stand-in answers it afresh.
    std::string send_outcome(const std::string& path) {
        auto answer = transport->send_json(SendKind::post, path, "token", nlohmann::json{{"a", 1}},
                                           "key-" + std::to_string(++m_sent));
        if (!answer)
            return answer.error().message + (answer.error().unauthorized ? " [unauthorized]" : "");
        return answer->dump();
    }

private:
    // GoogleTest builds a new fixture for each test, so numbering restarts and the first
    // send_outcome call of a test uses "key-1". The write test relies on that.
    int m_sent = 0;
};

TEST(MarketplaceAddressTest, TrailingSlashesOfTheBaseAreDropped) {
    // Both slashes at the end of the base go, and the path's own leading slash is the one
    // separator left.
    EXPECT_EQ(marketplace_request_address("https://api.example//", "/v1/me"), "https://api.example/v1/me");
    EXPECT_EQ(marketplace_request_address("https://api.example", "/v1/me"), "https://api.example/v1/me");
}

TEST_F(MarketplaceTransportTest, ReadsSendTheirHeadersAndFollowNoRedirect) {
    service.on("GET", "/v1/me", {json_reply(R"({"id":"a"})")});
    auto answer = transport->get_json("/v1/me", std::string("tok-1"));
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["id"], "a");
    service.on("GET", "/v1/moved",
               {{302, "", {{"Location", service.origin() + "/v1/me"}}}});
    EXPECT_EQ(read_outcome("/v1/moved"), "The marketplace could not complete this request. Try again shortly.");
    auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2u);  // the redirect was not followed
    EXPECT_EQ(requests[0].headers["authorization"], "Bearer tok-1");
    EXPECT_EQ(requests[0].headers["accept"], "application/json");
    // Without a token the header is left out altogether, not sent with an empty value.
    EXPECT_FALSE(requests[1].headers.contains("authorization"));
}

// Each error reply carries a code that has its own sentence for writes. A 403 with this body reads
// here as "This account cannot access the requested marketplace content.", while the same reply to
// a write names the moderator rule, so a read that began to look at the code would fail this
// table.
TEST_F(MarketplaceTransportTest, ReadFailuresDependOnTheStatusAlone) {
    struct Case {
        int status;
        std::string expected;
    } cases[] = {
        {401, "Your marketplace session expired. Sign in again to continue. [unauthorized]"},
        {403, "This account cannot access the requested marketplace content."},
        {404, "This marketplace release is no longer available."},
        {409, "The marketplace could not complete this request. Try again shortly."},
        {429, "Too many requests. Wait a minute and try again."},
        {500, "The marketplace could not complete this request. Try again shortly."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        service.on("GET", "/v1/x", {json_reply(R"({"error":{"code":"self_review"}})", c.status)});
        EXPECT_EQ(read_outcome("/v1/x"), c.expected);
    }
    // With a success status the body does matter: text that does not parse has a sentence of its
    // own, separate from the status failures.
    service.on("GET", "/v1/x", {json_reply("not json")});
    EXPECT_EQ(read_outcome("/v1/x"), "The marketplace returned an unreadable response.");
}

TEST_F(MarketplaceTransportTest, WritesCarryTheKeyAndTheServiceCodeWinsOverTheStatus) {
    service.on("POST", "/v1/w", {json_reply(R"({"done":true})")});
    EXPECT_EQ(send_outcome("/v1/w"), R"({"done":true})");
    auto sent = service.requests().back();
    EXPECT_EQ(sent.headers["idempotency-key"], "key-1");
    EXPECT_EQ(sent.headers["authorization"], "Bearer token");
    EXPECT_EQ(sent.headers["content-type"], "application/json");
    // Reads announce the JSON they accept and writes do not; this pins the difference.
    EXPECT_FALSE(sent.headers.contains("accept"));
    EXPECT_EQ(sent.body, R"({"a":1})");

    // A recognised code picks the sentence, otherwise the status does. The 401 row shows that the
    // two are separate: the code "forbidden" chooses the text, yet the status still sets the
    // unauthorized flag. Codes match by exact case, so "Forbidden" with 400 falls back to the
    // general sentence. An empty or unparsable error body also falls back to the status and is not
    // reported as unreadable.
    struct Case {
        int status;
        std::string body;
        std::string expected;
    } cases[] = {
        {403, R"({"error":{"code":"self_review"}})", "A different moderator must review this item."},
        {403, R"({"error":{"code":"unknown"}})", "This account cannot perform this marketplace action."},
        {401, R"({"error":{"code":"forbidden"}})",
         "This account does not have permission for this action. [unauthorized]"},
        {400, R"({"error":{"code":"Forbidden"}})",
         "The marketplace could not complete this request. Retry to check the same request."},
        {422, R"({"error":{"code":"invalid_package"}})",
         "The task, license or creator details failed validation. Review them and save a corrected library version "
         "before submitting again."},
        {409, R"({"error":"policy_changed"})",
         "The release, terms or request changed. Refresh and review the exact version again."},
        {413, "", "This submission is too large. Reduce its embedded content before sharing."},
        {429, "", "Too many requests. Wait a minute and retry."},
        {500, "not json", "The marketplace could not complete this request. Retry to check the same request."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        service.on("POST", "/v1/f", {json_reply(c.body, c.status)});
        EXPECT_EQ(send_outcome("/v1/f"), c.expected);
    }
}

TEST_F(MarketplaceTransportTest, AnswersAreBoundedInSize) {
    // A JSON string of exactly the limit: quotes and filler.
    std::string largest = "\"" + std::string(k_api_answer_limit - 2, 'x') + "\"";
    service.on("GET", "/v1/big", {json_reply(largest)});
    auto answer = transport->get_json("/v1/big", std::nullopt);
    // The streamed error() is evaluated only when the assertion fails, so it is not asked of a
    // successful answer.
    ASSERT_TRUE(answer) << answer.error().message;
    // One space makes the body a single byte longer than the limit while it stays valid JSON, so
    // size alone can be the reason for refusal. Together with the read above this fixes the limit
    // as inclusive.
    service.on("GET", "/v1/big", {json_reply(largest + " ")});
    EXPECT_EQ(read_outcome("/v1/big"), "The marketplace response is too large.");
}

TEST_F(MarketplaceTransportTest, NoAnswerIsTheUnreachableSentence) {
    records::ConnectionConfig closed = service.connection_config();
    // Relies on nothing listening on port 1 of the loopback address. Both the API and the token
    // endpoint are redirected there, since the transport reaches them through separate settings.
    closed.api_base_url = "http://127.0.0.1:1";
    closed.token_endpoint = "http://127.0.0.1:1/oauth/token";
    auto unreachable = make_http_transport(closed);
    EXPECT_EQ(unreachable->get_json("/v1/me", std::nullopt).error().message,
              "Could not reach the marketplace. Check your connection and retry.");
    // A write that got no answer may or may not have been carried out, so its sentence speaks of
    // retrying the same request, unlike the one for a read.
    EXPECT_EQ(unreachable->send_json(SendKind::patch, "/v1/me", "t", nlohmann::json::object(), "k").error().message,
              "The request was interrupted. Retry to check the same request without creating a duplicate.");
    EXPECT_EQ(unreachable->identity_request({{"grant_type", "refresh_token"}}).error(),
              "Could not reach the identity service. Check your connection and try again.");
}

// The head came, then the body stopped short of its declared length: a success answer is
// interrupted, while an error answer is told by its status as if it had no body.
TEST_F(MarketplaceTransportTest, AnAnswerCutShortIsInterrupted) {
    const std::string interrupted = "The marketplace response was interrupted. Try again.";
    auto cut = [](int status, std::string body) {
        StandInService::Reply reply = json_reply(std::move(body), status);
        reply.missing_bytes = 100;
        return reply;
    };
    service.on("GET", "/v1/ok", {cut(200, R"({"id":)")});
    service.on("GET", "/v1/gone", {cut(404, R"({"error":)")});
    service.on("POST", "/v1/ok", {cut(200, R"({"done":)")});
    // The bytes that do arrive are complete JSON with a recognised code. The answer must still be
    // told by its 409, not by that code, because the body did not reach its declared length.
    service.on("POST", "/v1/conflict", {cut(409, R"({"error":{"code":"self_review"}})")});
    // This body is a complete, acceptable token answer too, so a transport that parsed what it had
    // received would wrongly sign in.
    service.on("POST", "/oauth/token", {cut(200, R"({"access_token":"a","token_type":"bearer","expires_in":60})")});
    EXPECT_EQ(read_outcome("/v1/ok"), interrupted);
    EXPECT_EQ(read_outcome("/v1/gone"), "This marketplace release is no longer available.");
    EXPECT_EQ(send_outcome("/v1/ok"), interrupted);
    EXPECT_EQ(send_outcome("/v1/conflict"),
              "The release, terms or request changed. Refresh and review the exact version again.");
    EXPECT_EQ(transport->identity_request({{"grant_type", "refresh_token"}}).error(), interrupted);
    // Received whole, this same body means an expired session, as the token test shows. Cut short,
    // its code is not used and the general identity sentence remains.
    service.on("POST", "/oauth/token", {cut(400, R"({"error":"invalid_grant"})")});
    EXPECT_EQ(transport->identity_request({{"grant_type", "refresh_token"}}).error(),
              "The identity service could not renew or complete sign-in. Try again.");

    // A body that stops coming until the deadline is interrupted too; no answer at all is not.
    auto impatient = make_http_transport_for_tests(service.connection_config(), {"", std::chrono::milliseconds(300)});
    StandInService::Reply stalled = cut(200, R"({"id":)");
    stalled.stall = true;
    service.on("GET", "/v1/slow", {stalled});
    service.on("PATCH", "/v1/slow", {stalled});
    EXPECT_EQ(impatient->get_json("/v1/slow", std::nullopt).error().message, interrupted);
    EXPECT_EQ(impatient->send_json(SendKind::patch, "/v1/slow", "t", nlohmann::json::object(), "k").error().message,
              interrupted);
    // Not even a head arrives here, so the read counts as unreachable and not as interrupted.
    service.on("GET", "/v1/silent", {{200, "", {}, true}});
    EXPECT_EQ(impatient->get_json("/v1/silent", std::nullopt).error().message,
              "Could not reach the marketplace. Check your connection and retry.");
}

TEST_F(MarketplaceTransportTest, TokenAnswersAreCheckedBeforeTheyAreUsed) {
    const std::string unsupported = "The identity service returned an unsupported session.";
    // Three kinds of failure are kept apart: an answer of the wrong shape is an invalid session, a
    // well-shaped one with unacceptable values is unsupported, and an error status is told by its
    // code. The lifetime must lie from 1 to 3600 seconds: 1 and 3600 pass, 0 and 3601 do not. The
    // token type ignores case, and a null refresh token is accepted. The array form gives its
    // values by position: token, type, lifetime, refresh token.
    struct Case {
        const char* name;
        StandInService::Reply reply;
        std::string expected;
    } cases[] = {
        {"capital bearer", json_reply(R"({"access_token":"a","token_type":"BEARER","expires_in":3600})"), "a"},
        {"null refresh token",
         json_reply(R"({"access_token":"a","token_type":"bearer","expires_in":1,"refresh_token":null})"), "a"},
        {"array form", json_reply(R"(["a","bearer",60,"r"])"), "a"},
        {"other type", json_reply(R"({"access_token":"a","token_type":"mac","expires_in":60})"), unsupported},
        {"too long a life", json_reply(R"({"access_token":"a","token_type":"bearer","expires_in":3601})"),
         unsupported},
        {"no life", json_reply(R"({"access_token":"a","token_type":"bearer","expires_in":0})"), unsupported},
        {"space in token", json_reply(R"({"access_token":"a b","token_type":"bearer","expires_in":60})"),
         unsupported},
        {"missing member", json_reply(R"({"token_type":"bearer","expires_in":60})"),
         "The identity service returned an invalid session."},
        {"text", json_reply(R"("a")"), "The identity service returned an invalid session."},
        {"invalid grant", json_reply(R"({"error":"invalid_grant"})", 400),
         "Your marketplace session expired. Sign in again to continue."},
        {"other error", json_reply(R"({"error":"invalid_client"})", 400),
         "The identity service could not renew or complete sign-in. Try again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.on("POST", "/oauth/token", {c.reply});
        auto token = transport->identity_request({{"grant_type", "refresh_token"}, {"refresh_token", "r t"}});
        EXPECT_EQ(token ? token->access_token : token.error(), c.expected);
    }
    auto sent = service.requests().back();
    // The form keeps the parameters in the order they were passed and encodes the space in "r t"
    // as a plus sign.
    EXPECT_EQ(sent.body, "grant_type=refresh_token&refresh_token=r+t");
    EXPECT_EQ(sent.headers["content-type"], "application/x-www-form-urlencoded");
}

}  // namespace
}  // namespace tovik::marketplace::hosted
