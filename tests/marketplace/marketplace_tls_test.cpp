/*
 * Runs the marketplace transport against a local service over TLS and checks what a caller is told
 * when the connection or the answer goes wrong. A test scripts the service's replies by method and
 * path, builds a transport that trusts a chosen authority, and compares the outcome as text with
 * the expected sentence or JSON. The service's list of received requests then shows whether
 * anything reached it. Reads and sends fail with different sentences, because a send may have been
 * applied before its answer was lost and is retried under the same key.
 */
#include "marketplace/hosted/transport.h"

#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../store/temp_folder.h"
#include "stand_in_service.h"
#include "test_certificates.h"

namespace tovik::marketplace::hosted {
namespace {

using tovik::testing::json_reply;
using tovik::testing::make_test_certificates;
using tovik::testing::StandInService;
using tovik::testing::TestCertificates;

const std::string k_unreachable = "Could not reach the marketplace. Check your connection and retry.";
const std::string k_interrupted =
    "The request was interrupted. Retry to check the same request without creating a duplicate.";

// The stand-in over TLS with a certificate from an authority made for this test, and the
// authority's certificate in a file a transport can be told to trust.
class MarketplaceTlsTest : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared, and the service takes its
    // certificate and key from this one, so it has to stay above the service.
    TestCertificates certificates = make_test_certificates("Stand-in authority");
    StandInService service{StandInService::TlsIdentity{certificates.server_pem, certificates.server_key_pem}};
    tovik::testing::TempFolder folder;

    // The counter gives every authority a file of its own, authority-1.pem, then authority-2.pem,
    // so two transports in one test do not overwrite each other's trust. The temporary stream
    // closes at the end of its statement, so the file is complete before its path is returned.
    std::string trust_file(const std::string& pem) {
        std::string path = (folder.path() / ("authority-" + std::to_string(++m_files) + ".pem")).string();
        std::ofstream(path) << pem;
        return path;
    }
    std::shared_ptr<MarketplaceTransport> trusting(const std::string& pem,
                                                   std::chrono::milliseconds timeout = k_exchange_timeout) {
        return make_http_transport_for_tests(service.connection_config(), {trust_file(pem), timeout});
    }
    // Turns success and failure alike into text, so an unexpected success shows up in the test
    // output as the JSON that was received.
    static std::string outcome(const TransportResult<nlohmann::json>& answer) {
        return answer ? answer->dump() : std::string(answer.error().message);
    }

private:
    int m_files = 0;
};

TEST_F(MarketplaceTlsTest, OnlyACertificateOfATrustedAuthorityForTheAddressIsAccepted) {
    // The replies are in place before the refused transports run. If a handshake were wrongly
    // accepted, the caller would get this JSON instead of the expected sentence.
    service.on("GET", "/v1/me", {json_reply(R"({"id":"a"})")});
    service.on("POST", "/v1/w", {json_reply(R"({"done":true})")});
    service.on("POST", "/oauth/token", {json_reply(R"({"access_token":"a","token_type":"bearer","expires_in":60})")});
    ASSERT_EQ(service.origin().rfind("https://127.0.0.1:", 0), 0u);

    records::ConnectionConfig by_name = service.connection_config();
    by_name.api_base_url = "https://localhost:" + service.origin().substr(service.origin().rfind(':') + 1);
    by_name.token_endpoint = by_name.api_base_url + "/oauth/token";
    struct Case {
        const char* name;
        std::shared_ptr<MarketplaceTransport> transport;
    } refused[] = {
        {"the system's authorities", make_http_transport(service.connection_config())},
        {"another authority", trusting(make_test_certificates("Other authority").authority_pem)},
        {"a name the certificate does not hold",
         make_http_transport_for_tests(by_name, {trust_file(certificates.authority_pem)})},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(c.transport->get_json("/v1/me", std::nullopt)), k_unreachable);
        EXPECT_EQ(outcome(c.transport->send_json(SendKind::post, "/v1/w", "t", nlohmann::json::object(), "k-1")),
                  k_interrupted);
        EXPECT_EQ(c.transport->identity_request({{"grant_type", "refresh_token"}}).error(),
                  "Could not reach the identity service. Check your connection and try again.");
    }
    EXPECT_TRUE(service.requests().empty());  // nothing was sent before the handshake failed

    auto trusted = trusting(certificates.authority_pem);
    EXPECT_EQ(outcome(trusted->get_json("/v1/me", std::string("tok"))), R"({"id":"a"})");
    EXPECT_EQ(outcome(trusted->send_json(SendKind::post, "/v1/w", "t", nlohmann::json::object(), "k-1")),
              R"({"done":true})");
    EXPECT_EQ(trusted->identity_request({{"grant_type", "refresh_token"}})->access_token, "a");
    auto received = service.requests();
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0].headers["authorization"], "Bearer tok");
    // The key k-1 was also used by the three refused transports, yet it counts as applied once, by
    // the trusted send.
    EXPECT_EQ(service.applied("k-1"), 1);
}

TEST_F(MarketplaceTlsTest, RedirectsAreAnsweredByTheirStatusAndNotFollowed) {
    service.on("GET", "/v1/me", {json_reply(R"({"id":"a"})")});
    service.on("POST", "/v1/w", {json_reply(R"({"done":true})")});
    for (int status : {301, 302, 307, 308}) {
        SCOPED_TRACE(status);
        // The target is a path that does answer, so a GET that followed the redirect would return
        // {"id":"a"} and fail the comparison with the sentence.
        const std::vector<std::pair<std::string, std::string>> moved = {{"Location", service.origin() + "/v1/me"}};
        service.on("GET", "/v1/moved", {{status, "", moved}});
        service.on("POST", "/v1/moved", {{status, "", moved}});
        // Requests pile up across the statuses, so the check is relative: one GET and one POST
        // more per status, with no third request to the redirect's target.
        const std::size_t before = service.requests().size();
        auto transport = trusting(certificates.authority_pem);
        EXPECT_EQ(outcome(transport->get_json("/v1/moved", std::nullopt)),
                  "The marketplace could not complete this request. Try again shortly.");
        EXPECT_EQ(outcome(transport->send_json(SendKind::post, "/v1/moved", "t", nlohmann::json::object(),
                                               "k-" + std::to_string(status))),
                  "The marketplace could not complete this request. Retry to check the same request.");
        auto received = service.requests();
        ASSERT_EQ(received.size(), before + 2);
        EXPECT_EQ(received.back().target, "/v1/moved");
    }
}

TEST_F(MarketplaceTlsTest, OversizedAnswersAreCutWithTheirSentence) {
    const std::string too_large = "The marketplace response is too large.";
    // With its two quotes the body is two bytes over the limit, and it is a valid JSON string, so
    // its size is the reason for the refusal and not its form.
    const std::string beyond = "\"" + std::string(k_api_answer_limit, 'x') + "\"";
    service.on("GET", "/v1/big", {json_reply(beyond)});
    service.on("POST", "/v1/big", {json_reply(beyond)});
    // The token alone fills k_small_answer_limit, so the JSON around it pushes the body past that
    // limit.
    service.on("POST", "/oauth/token",
               {json_reply(R"({"access_token":")" + std::string(k_small_answer_limit, 'a') +
                           R"(","token_type":"bearer","expires_in":60})")});
    auto transport = trusting(certificates.authority_pem);
    EXPECT_EQ(outcome(transport->get_json("/v1/big", std::nullopt)), too_large);
    EXPECT_EQ(outcome(transport->send_json(SendKind::post, "/v1/big", "t", nlohmann::json::object(), "k-big")),
              too_large);
    EXPECT_EQ(transport->identity_request({{"grant_type", "refresh_token"}}).error(), too_large);
}

TEST_F(MarketplaceTlsTest, AStalledAnswerEndsAtTheDeadline) {
    // The last field makes the service take the request and leave it unanswered. The short timeout
    // of 300 milliseconds below then ends the wait, and the caller gets the same sentences as for
    // a failed handshake.
    service.on("GET", "/v1/slow", {{200, "", {}, true}});
    service.on("PATCH", "/v1/slow", {{200, "", {}, true}});
    auto transport = trusting(certificates.authority_pem, std::chrono::milliseconds(300));
    EXPECT_EQ(outcome(transport->get_json("/v1/slow", std::nullopt)), k_unreachable);
    EXPECT_EQ(outcome(transport->send_json(SendKind::patch, "/v1/slow", "t", nlohmann::json::object(), "k-slow")),
              k_interrupted);
    EXPECT_EQ(service.requests().size(), 2u);  // both arrived; neither was answered
}

}  // namespace
}  // namespace tovik::marketplace::hosted
