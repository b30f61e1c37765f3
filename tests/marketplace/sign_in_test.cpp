/*
 * Tests signing in through the browser at three levels: the parser that judges one callback
 * request, the address the browser is sent to, and the whole exchange over a real loopback socket.
 * In the last, sign_in hands its address to ScriptedBrowser::open, which takes the port from
 * redirect_uri and sends scripted raw requests to it from a second thread while sign_in waits. A
 * test calls finish() before it reads the browser's answers, because that thread writes them.
 */
#include "marketplace/hosted/sign_in.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "hosted_fixture.h"
#include "marketplace/hosted/account_status.h"
#include "marketplace/hosted/sign_in_callback.h"
#include "platform/shell/link_opener.h"
#include "support/base64.h"
#include "support/crypto.h"
#include "support/url.h"

namespace tovik::marketplace::hosted::testing {
namespace {

const std::string k_state = "s7aTe-value_0123456789abcdefghijklmnopqrstu";
const std::string k_redirect = "http://127.0.0.1:41234/oauth/callback";
const std::string k_issuer = "https://id.market.example";

// `fields` holds whole header lines, each ending in its own CRLF, since only the blank line that
// closes the head is added here; an empty string gives a request without any header.
std::string head(const std::string& target, const std::string& fields = "Host: 127.0.0.1:41234\r\n",
                 const std::string& method = "GET") {
    return method + " " + target + " HTTP/1.1\r\n" + fields + "\r\n";
}

// Turns the outcome into one string, so that a table row can state any ending. The "code " prefix
// keeps an accepted code apart from a final sentence, and whatever is neither of the two reads as
// "not accepted".
std::string describe(const CallbackOutcome& outcome) {
    if (auto* code = std::get_if<CallbackCode>(&outcome))
        return "code " + code->code;
    if (auto* final = std::get_if<CallbackFinal>(&outcome))
        return final->sentence;
    return "not accepted";
}

TEST(SignInCallbackTest, OnlyTheExactCallbackOfTheAttemptIsAccepted) {
    // Holds the right state and issuer but neither code nor error, so the cases built on it append
    // just what they are about. The issuer is percent-encoded here; the second case sends it plain
    // and is accepted too.
    const std::string query = "/oauth/callback?state=" + k_state + "&iss=https%3A%2F%2Fid.market.example";
    const std::string not_completed = "Sign-in was not completed. Return to Tovik to try again.";
    struct Case {
        const char* name;
        std::string head;
        std::string expected;
    } cases[] = {
        {"the callback", head(query + "&code=abc"), "code abc"},
        {"percent-encoded state", head("/oauth/callback?state=%73" + k_state.substr(1) +
                                       "&iss=https://id.market.example&code=abc"),
         "code abc"},
        {"host named localhost", head(query + "&code=abc", "Host: localhost:41234\r\n"), "not accepted"},
        {"two hosts", head(query + "&code=abc", "Host: 127.0.0.1:41234\r\nhost: 127.0.0.1:41234\r\n"),
         "not accepted"},
        {"no host", head(query + "&code=abc", ""), "not accepted"},
        {"empty content length", head(query + "&code=abc", "Host: 127.0.0.1:41234\r\nContent-Length: 0\r\n"),
         "not accepted"},
        {"transfer encoding", head(query + "&code=abc", "Host: 127.0.0.1:41234\r\nTransfer-Encoding: chunked\r\n"),
         "not accepted"},
        {"post", head(query + "&code=abc", "Host: 127.0.0.1:41234\r\n", "POST"), "not accepted"},
        {"no query", head("/oauth/callback"), "not accepted"},
        {"longer path", head("/oauth/callbackx?state=" + k_state), "not accepted"},
        {"site icon", head("/favicon.ico"), "not accepted"},
        {"incomplete head", "GET " + query + "&code=abc HTTP/1.1\r\nHost: 127.0.0.1:41234\r\n", "not accepted"},
        {"thirty-three fields", head(query + "&code=abc", [] {
             // One Host field and 32 more make 33, in a request that is otherwise the accepted
             // one.
             std::string fields = "Host: 127.0.0.1:41234\r\n";
             for (int i = 0; i < 32; ++i)
                 fields += "X-" + std::to_string(i) + ": 1\r\n";
             return fields;
         }()),
         "not accepted"},
        {"state off by one", head("/oauth/callback?state=" + k_state + "x&iss=" + k_issuer + "&code=abc"),
         "not accepted"},
        {"no issuer, with error", head("/oauth/callback?state=" + k_state + "&error=access_denied"), "not accepted"},
        {"state twice", head(query + "&state=" + k_state + "&code=abc"), "not accepted"},
        {"error", head(query + "&error=access_denied"), not_completed},
        {"error and code", head(query + "&error=access_denied&code=abc"), "not accepted"},
        {"code of 4096 bytes", head(query + "&code=" + std::string(4096, 'c')), "code " + std::string(4096, 'c')},
        {"code of 4097 bytes", head(query + "&code=" + std::string(4097, 'c')), "not accepted"},
        {"code with a tab", head(query + "&code=a%09b"), "not accepted"},
        {"empty code", head(query + "&code="), "not accepted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(parse_sign_in_callback(c.head, k_state, k_redirect, k_issuer)), c.expected);
    }
    EXPECT_EQ(describe(parse_sign_in_callback(head(query + "&code=abc"), k_state, "not a url", k_issuer)),
              "Invalid callback address.");
}

TEST(SignInAddressTest, ParametersComeInTheirOrderWithTheAudienceLast) {
    records::ConnectionConfig config{"https://api.example", "https://id.example", "https://id.example/authorize",
                                     "https://id.example/token", "tovik", {"openid", "marketplace"}, std::nullopt};
    // Comparing the whole string fixes order as well as content. The scopes are joined by a space,
    // which is written as +.
    EXPECT_EQ(MUST(sign_in_address(config, "http://127.0.0.1:5/oauth/callback", "st", "ch")),
              "https://id.example/authorize?response_type=code&client_id=tovik&redirect_uri=http%3A%2F%2F127.0.0.1%3A5"
              "%2Foauth%2Fcallback&scope=openid+marketplace&state=st&code_challenge=ch&code_challenge_method=S256");
    config.audience = "api";
    EXPECT_TRUE(MUST(sign_in_address(config, "http://127.0.0.1:5/oauth/callback", "st", "ch")).ends_with("&audience=api"));
}

// Sends one raw request to the loopback listener and answers what came back.
std::string send_raw(uint16_t port, const std::string& request) {
    int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket);
        return "no connection";
    }
    ::send(socket, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[1024];
    // Reads until the listener closes the connection or an error occurs, so an answer may come in
    // several pieces; a connection kept open would block this loop.
    for (ssize_t got; (got = ::recv(socket, buffer, sizeof buffer, 0)) > 0;)
        answer.append(buffer, static_cast<std::size_t>(got));
    ::close(socket);
    return answer;
}

// The user's browser: it sends the requests a test scripts to the redirect address of
// the sign-in page it was asked to open, and keeps what it was answered.
class ScriptedBrowser final : public platform::shell::LinkOpener {
public:
    // Given the sign-in address, the raw requests to send, in turn.
    std::function<std::vector<std::string>(const support::Url&)> script;
    std::vector<std::string> answers;
    std::string opened;

    // Returns as soon as the sender thread is started. send_raw blocks until its answer is
    // complete, so sending from here would keep sign_in from going on meanwhile.
    Result<> open(std::string_view url) override {
        opened = std::string(url);
        support::Url address = MUST(support::Url::parse(url));
        std::vector<std::string> requests = script(address);
        uint16_t port = 0;
        for (const auto& pair : address.search_params())
            if (pair.name == "redirect_uri")
                port = *MUST(support::Url::parse(pair.value)).port_number();
        // The port and the requests are copied because the thread outlives this call; `this` is
        // not, so the browser has to live until the thread is joined.
        m_sender = std::thread([this, port, requests] {
            for (const std::string& request : requests)
                answers.push_back(send_raw(port, request));
        });
        return {};
    }
    // Destroying a std::thread that is still joinable ends the process, so a test that leaves
    // early on a failed assertion needs this join. After finish() there is nothing left to join.
    ~ScriptedBrowser() override {
        if (m_sender.joinable())
            m_sender.join();
    }
    void finish() {
        if (m_sender.joinable())
            m_sender.join();
    }

private:
    std::thread m_sender;
};

std::string parameter(const support::Url& url, const std::string& name) {
    for (const auto& pair : url.search_params())
        if (pair.name == name)
            return pair.value;
    return "";
}

class SignInTest : public HostedClientTest {
public:
    ScriptedBrowser browser;
    std::string callback(const support::Url& address, const std::string& query) {
        auto redirect = MUST(support::Url::parse(parameter(address, "redirect_uri")));
        return "GET /oauth/callback?" + query + " HTTP/1.1\r\nHost: 127.0.0.1:" + redirect.port() + "\r\n\r\n";
    }
    std::string origin() const { return service.origin(); }
    // The query of an acceptable callback: the state is read back from the sign-in address, and
    // the code is fixed so that the exchange can be checked for it.
    std::string good_query(const support::Url& address) {
        return "state=" + parameter(address, "state") + "&iss=" + support::percent_encode_component(service.origin()) +
               "&code=the-code";
    }
};

TEST_F(SignInTest, TheCallbackOfThisAttemptSignsInAndOthersAreTurnedAway) {
    service.on("POST", "/oauth/token", {json_reply(token_json("access-9", 600, "refresh-9"))});
    service.on("GET", "/v1/me", {json_reply(account_json("acct-1"))});
    // The valid callback comes last, so it can succeed only if the listener answered two
    // unacceptable requests and went on waiting.
    browser.script = [this](const support::Url& address) {
        return std::vector<std::string>{
            callback(address, "state=wrong&iss=" + service.origin() + "&code=x"),
            "GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
            callback(address, good_query(address)),
        };
    };
    records::MarketplaceSignInState state = MUST(sign_in(*client, browser));
    browser.finish();
    EXPECT_EQ(state.phase, "signed_in");
    EXPECT_EQ(state.account->id, "acct-1");
    ASSERT_EQ(browser.answers.size(), 3u);
    EXPECT_TRUE(browser.answers[0].starts_with("HTTP/1.1 400 Bad Request\r\n"));
    EXPECT_TRUE(browser.answers[1].starts_with("HTTP/1.1 400 Bad Request\r\n"));
    EXPECT_TRUE(browser.answers[2].starts_with("HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\n"));
    EXPECT_TRUE(browser.answers[2].ends_with(
        "Connection: close\r\n\r\nSign-in response received. Return to Tovik to finish connecting your account."));

    // The code was exchanged with this attempt's verifier, which matches the challenge sent.
    support::Url opened = MUST(support::Url::parse(browser.opened));
    StandInService::Request exchange = service.requests()[0];
    ASSERT_EQ(exchange.target, "/oauth/token");
    auto form = support::parse_form_urlencoded(exchange.body);
    ASSERT_EQ(form.size(), 5u);
    EXPECT_EQ(form[0].value, "authorization_code");
    EXPECT_EQ(form[1].value, "the-code");
    EXPECT_EQ(form[3].value, parameter(opened, "redirect_uri"));
    // Recomputes the challenge from the verifier that reached the token endpoint, so a verifier
    // from another attempt would not match.
    const support::Sha256Digest digest = support::sha256(form[4].value);
    EXPECT_EQ(parameter(opened, "code_challenge"),
              support::encode_base64url(std::string_view(reinterpret_cast<const char*>(digest.data()), 32)));
    // 32 bytes are 256 bits; at 6 bits a character, base64url without padding needs 43 characters
    // for them.
    EXPECT_EQ(parameter(opened, "state").size(), 43u);
    EXPECT_EQ(saved_session()->access_token, "access-9");

    // While an account is connected, a new sign-in is refused with an error.
    EXPECT_EQ(sign_in(*client, browser).error(), "Sign out of the current account before reconnecting.");
}

TEST_F(SignInTest, EndingsAreKeptAsTheMessage) {
    struct Case {
        const char* name;
        std::function<std::vector<std::string>(SignInTest&, const support::Url&)> script;
        std::string expected;
    } cases[] = {
        {"the service reports an error",
         [](SignInTest& t, const support::Url& a) {
             return std::vector<std::string>{t.callback(a, "state=" + parameter(a, "state") + "&iss=" +
                                                               t.origin() + "&error=access_denied")};
         },
         "Sign-in was not completed. Return to Tovik to try again."},
        {"no valid callback in time",
         [](SignInTest& t, const support::Url& a) { return std::vector<std::string>{t.callback(a, "code=x")}; },
         "Sign-in timed out. Return to Tovik and try again."},
        {"the code exchange fails",
         [](SignInTest& t, const support::Url& a) { return std::vector<std::string>{t.callback(a, t.good_query(a))}; },
         "The identity service could not renew or complete sign-in. Try again."},
    };
    // Only the last case sends a valid code, so only that one reaches this failing reply.
    service.on("POST", "/oauth/token", {json_reply(R"({"error":"invalid_request"})", 400)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedBrowser one;
        one.script = [&](const support::Url& address) { return c.script(*this, address); };
        // The second case has no valid callback and runs into the time limit, so the limits are
        // cut to 1500 and 40 milliseconds. MUST passes because these endings are successful
        // results with a signed_out phase, not errors.
        records::MarketplaceSignInState state =
            MUST(sign_in(*client, one, SignInLimits{std::chrono::milliseconds(1500), std::chrono::milliseconds(40)}));
        one.finish();
        EXPECT_EQ(state.phase, "signed_out");
        EXPECT_EQ(state.message, c.expected);
    }
    EXPECT_FALSE(saved_session());
}

TEST_F(SignInTest, CancellingEndsTheWaitAndStoresNothing) {
    ScriptedBrowser idle;
    idle.script = [](const support::Url&) { return std::vector<std::string>{}; };
    std::optional<Result<records::MarketplaceSignInState>> outcome;
    // sign_in blocks until the attempt ends, so it runs on its own thread and leaves this one free
    // to cancel it.
    std::thread waiting([&] { outcome = sign_in(*client, idle); });
    // Waits up to about 5 seconds, 500 rounds of 10 milliseconds, for the attempt to show as open.
    // Cancelling sooner could find nothing to cancel and leave the other thread waiting.
    for (int i = 0; i < 500 && MUST(account_status(*client)).phase != "signing_in"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(sign_in(*client, idle).error(), "Sign-in is already open in your browser.");
    EXPECT_EQ(MUST(cancel_sign_in(*client)).phase, "signed_out");
    waiting.join();
    // Two checks in one: the thread filled the optional, and the result in it is no error. Reading
    // it needs the join before it.
    ASSERT_TRUE(outcome && *outcome);
    EXPECT_EQ((*outcome)->phase, "signed_out");
    // A cancelled attempt leaves no message, unlike the endings in the test above.
    EXPECT_EQ((*outcome)->message, std::nullopt);
    EXPECT_FALSE(saved_session());
}

}  // namespace
}  // namespace tovik::marketplace::hosted::testing
