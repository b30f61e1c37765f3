// The destination proxy of a website data store: it passes connections through, or, while
// its rule asks for public destinations, refuses every host whose resolved addresses are
// private or local, before any byte reaches them.

#include "platform/net/destination_proxy.h"

#include <arpa/inet.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>

#include <gtest/gtest.h>

#include "platform/closed_loopback_port.h"
#include "platform/gtk/local_http_server.h"
#include "platform/net/proxy_refusals.h"
#include "platform/proxy_client.h"
#include "support/public_address.h"

namespace tovik::platform::net {
namespace {

using ::tovik::testing::ask_proxy;
using ::tovik::testing::status_line;

TEST(DestinationProxy, PassesThroughOrRefusesPrivateDestinationsAtConnection) {
    ::tovik::testing::LocalHttpServer site("<p>local site</p>");
    const std::string host_port = site.origin().substr(std::string("http://").size());
    const std::string port = host_port.substr(host_port.find(':') + 1);
    // The rule reads this at the time of a connection, so one running proxy is switched from
    // passing through to public only without a restart. It is atomic because the proxy may read it
    // on another thread.
    std::atomic<bool> public_only{false};
    auto proxy = DestinationProxy::start([&] { return public_only.load(); });
    ASSERT_TRUE(proxy) << proxy.error();
    const std::string at = (*proxy)->address();
    EXPECT_TRUE(at.starts_with("http://127.0.0.1:")) << at;

    std::string plain = ask_proxy(at, "GET " + site.origin() + "/page?q=1 HTTP/1.1\r\nHost: " + host_port +
                                         "\r\nProxy-Connection: keep-alive\r\n\r\n");
    EXPECT_EQ(status_line(plain), "HTTP/1.1 200 OK");
    EXPECT_NE(plain.find("<p>local site</p>"), std::string::npos);
    ASSERT_EQ(site.requests().size(), 1u);
    EXPECT_EQ(site.requests()[0], "GET /page?q=1 HTTP/1.1");  // forwarded in origin form

    // The second request is sent through the opened tunnel, so the answer holds the proxy's status
    // line followed by what the website itself sent.
    std::string tunnel = ask_proxy(at, "CONNECT " + host_port + " HTTP/1.1\r\nHost: " + host_port + "\r\n\r\n",
                                  "GET /tunnelled HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(status_line(tunnel), "HTTP/1.1 200 Connection Established");
    EXPECT_NE(tunnel.find("<p>local site</p>"), std::string::npos);
    EXPECT_EQ(site.requests().size(), 2u);

    public_only = true;
    // The same machine in several spellings: an IPv4 literal, a name that has to be resolved, IPv6
    // loopback, and the IPv4 address mapped into IPv6, which a check for ::1 alone would let pass.
    // The last target takes the plain request instead of a tunnel.
    for (const std::string& target : {"CONNECT 127.0.0.1:" + port, "CONNECT localhost:" + port,
                                      "CONNECT [::1]:" + port, "CONNECT [::ffff:127.0.0.1]:" + port,
                                      "GET http://localhost:" + port + "/"}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(status_line(ask_proxy(at, target + " HTTP/1.1\r\nHost: x\r\n\r\n")), "HTTP/1.1 403 Forbidden");
    }
    EXPECT_EQ(site.requests().size(), 2u);  // nothing reached the local site

    // The rule still asks for public destinations, yet these get 400 and not 403: a relative
    // target or a user name in the address makes the request malformed, whatever its destination.
    EXPECT_EQ(status_line(ask_proxy(at, "GET /relative HTTP/1.1\r\nHost: x\r\n\r\n")), "HTTP/1.1 400 Bad Request");
    EXPECT_EQ(status_line(ask_proxy(at, "GET http://user@" + host_port + "/ HTTP/1.1\r\n\r\n")),
              "HTTP/1.1 400 Bad Request");
}

// The rule may block (it reads the store); the connections whose answer does not hang on
// it are served meanwhile: a public destination, a malformed request.
TEST(DestinationProxy, ARuleThatBlocksHoldsUpOnlyTheConnectionsThatNeedIt) {
    ::tovik::testing::LocalHttpServer private_site("<p>private site</p>");
    ::tovik::testing::LocalHttpServer public_site("<p>public site</p>");
    const std::string& origin = public_site.origin();
    // rfind finds the colon before the port; a search from the front would stop at the one in
    // "http:".
    const auto public_port = static_cast<std::uint16_t>(std::stoi(origin.substr(origin.rfind(':') + 1)));
    // Both websites run on this machine, so one of them is declared public by its port. The
    // override outlives the proxy's requests and is cleared at the end, or it would reach later
    // tests.
    count_as_public_for_tests([public_port](std::string_view, std::uint16_t port) { return port == public_port; });
    std::mutex mutex;
    std::condition_variable changed;
    // Both asked and released are guarded by the mutex: the first counts the calls of the rule,
    // the second lets them return.
    int asked = 0;
    bool released = false;
    auto proxy = DestinationProxy::start([&] {
        // The rule reports that it was entered and then waits for its release. The wait gives up
        // the mutex meanwhile, which is what lets the test read asked; the condition keeps a stray
        // wake-up from ending it early.
        std::unique_lock lock(mutex);
        ++asked;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
        return true;
    });
    ASSERT_TRUE(proxy) << proxy.error();
    const std::string at = (*proxy)->address();
    // This request blocks until the rule returns, so it needs a thread of its own. Without
    // std::launch::async the call could be put off until get().
    auto waiting = std::async(std::launch::async, [&] {
        return ask_proxy(at, "GET " + private_site.origin() + "/ HTTP/1.1\r\nHost: x\r\n\r\n");
    });
    {
        std::unique_lock lock(mutex);
        // Goes on only once the rule is being held, so the requests that follow are sure to be
        // served while it blocks.
        changed.wait(lock, [&] { return asked == 1; });
    }
    ::tovik::testing::expect_answered_without_the_rule(at, public_site, 10);
    {
        // The release has to come before waiting.get(); the other way round the test would wait
        // for an answer that waits for the test.
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    EXPECT_EQ(status_line(waiting.get()), "HTTP/1.1 403 Forbidden");
    EXPECT_TRUE(private_site.requests().empty());
    std::lock_guard lock(mutex);
    EXPECT_EQ(asked, 1);  // the public destinations never asked
    count_as_public_for_tests({});
}

// The proxy's own answers say why no website was reached, so that the browser tells them
// from a website's error pages.
TEST(DestinationProxy, ItsOwnAnswersCarryWhyTheWebsiteWasNotReached) {
    ::tovik::testing::LocalHttpServer site("<p>local site</p>");
    const std::string local = site.origin().substr(std::string("http://").size());
    const ::tovik::testing::ClosedLoopbackPort closed;
    std::atomic<bool> public_only{false};
    auto proxy = DestinationProxy::start([&] { return public_only.load(); });
    ASSERT_TRUE(proxy) << proxy.error();
    const std::string at = (*proxy)->address();
    struct Case {
        const char* name;
        std::string request;
        // What the rule answers for this case; it is set before the request is sent.
        bool public_only;
        const char* status;
        std::string refusal;  // the mark's value; empty for the website's own answer
    } cases[] = {
        {"the website answers", "GET http://" + local + "/ HTTP/1.1\r\n\r\n", false, "HTTP/1.1 200 OK", ""},
        {"nothing listens", "GET " + closed.origin() + "/ HTTP/1.1\r\n\r\n", false,
         "HTTP/1.1 502 Bad Gateway", std::string(k_refused_connection)},
        {"the name does not resolve", "GET http://lamps.invalid/ HTTP/1.1\r\n\r\n", false,
         "HTTP/1.1 502 Bad Gateway", std::string(k_refused_unknown_host)},
        {"a tunnel to a name that does not resolve", "CONNECT lamps.invalid:443 HTTP/1.1\r\n\r\n", false,
         "HTTP/1.1 502 Bad Gateway", std::string(k_refused_unknown_host)},
        {"a tunnel where nothing listens",
         "CONNECT 127.0.0.1:" + std::to_string(closed.port()) + " HTTP/1.1\r\n\r\n", false,
         "HTTP/1.1 521 Web Server Is Down", std::string(k_refused_connection)},
        {"not a public destination", "GET http://" + local + "/ HTTP/1.1\r\n\r\n", true, "HTTP/1.1 403 Forbidden",
         std::string(k_refused_not_public)},
    };
    // Where nothing listens, a plain request gets 502 and a tunnel 521 with the same mark, so the
    // header tells the reason and the status alone does not. Names under .invalid are reserved and
    // never resolve.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        public_only = c.public_only;
        const std::string answer = ask_proxy(at, c.request);
        EXPECT_EQ(status_line(answer), c.status);
        // The line break in front ties the match to the start of a header line.
        const std::string mark = "\r\n" + std::string(k_proxy_refusal_header) + ": ";
        const auto at_mark = answer.find(mark);
        // The value runs from the end of the mark to the next line break; an answer without the
        // mark, as the website's own, gives an empty text.
        const std::string refusal = at_mark == std::string::npos
                                        ? ""
                                        : answer.substr(at_mark + mark.size(),
                                                        answer.find("\r\n", at_mark + mark.size()) - at_mark - mark.size());
        EXPECT_EQ(refusal, c.refusal);
    }
    // Relies on public_only still being true from the last case of the table; a case with false
    // added at the end would change this answer.
    EXPECT_NE(ask_proxy(at, "GET http://" + local + "/ HTTP/1.1\r\n\r\n")
                  .find("This task may only reach public websites from this browser."),
              std::string::npos);
}

TEST(DestinationProxy, PublicAddressRanges) {
    struct Case {
        const char* address;
        bool is_public;
    } cases[] = {
        {"93.184.216.34", true}, {"8.8.8.8", true},     {"127.0.0.1", false},   {"10.9.8.7", false},
        {"172.16.0.1", false},   {"172.32.0.1", true},  {"192.168.10.1", false}, {"169.254.1.1", false},
        {"100.64.1.1", false},   {"0.0.0.0", false},    {"255.255.255.255", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        in_addr parsed{};
        ASSERT_EQ(::inet_pton(AF_INET, c.address, &parsed), 1);
        EXPECT_EQ(support::is_public_ipv4(ntohl(parsed.s_addr)), c.is_public);
    }
    // An IPv6 address is given as its eight 16-bit groups in order, so {0x2001, 0x0db8, 0, 0, 0,
    // 0, 0, 1} is 2001:db8::1. That documentation address counts as not public, like loopback ::1
    // and the unique local fd00::1.
    EXPECT_TRUE(support::is_public_ipv6({0x2606, 0x4700, 0, 0, 0, 0, 0, 1}));
    EXPECT_FALSE(support::is_public_ipv6({0x2001, 0x0db8, 0, 0, 0, 0, 0, 1}));
    EXPECT_FALSE(support::is_public_ipv6({0, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_FALSE(support::is_public_ipv6({0xfd00, 0, 0, 0, 0, 0, 0, 1}));
}

}  // namespace
}  // namespace tovik::platform::net
