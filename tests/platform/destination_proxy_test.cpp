// The destination proxy of a website data store: it passes connections through, or, while
// its rule asks for public destinations, refuses every host whose resolved addresses are
// private or local, before any byte reaches them.

#include "platform/net/destination_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include <gtest/gtest.h>

#include "platform/gtk/local_http_server.h"
#include "support/public_address.h"

namespace tovik::platform::net {
namespace {

// Sends `request` to the proxy, then `then` once the proxy's answer head has come, and
// reads until the connection closes.
std::string ask_proxy(const std::string& proxy, const std::string& request, const std::string& then = "") {
    int port = std::stoi(proxy.substr(proxy.rfind(':') + 1));
    int client = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return "no connection";
    auto send_all = [client](const std::string& text) { return ::write(client, text.data(), text.size()); };
    send_all(request);
    std::string answer;
    char buffer[4096];
    bool sent_then = then.empty();
    for (;;) {
        if (!sent_then && answer.find("\r\n\r\n") != std::string::npos) {
            send_all(then);
            sent_then = true;
        }
        ssize_t got = ::read(client, buffer, sizeof buffer);
        if (got <= 0)
            break;
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(client);
    return answer;
}

std::string status_line(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

TEST(DestinationProxy, PassesThroughOrRefusesPrivateDestinationsAtConnection) {
    ::tovik::testing::LocalHttpServer site("<p>local site</p>");
    const std::string host_port = site.origin().substr(std::string("http://").size());
    const std::string port = host_port.substr(host_port.find(':') + 1);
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

    std::string tunnel = ask_proxy(at, "CONNECT " + host_port + " HTTP/1.1\r\nHost: " + host_port + "\r\n\r\n",
                                  "GET /tunnelled HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(status_line(tunnel), "HTTP/1.1 200 Connection Established");
    EXPECT_NE(tunnel.find("<p>local site</p>"), std::string::npos);
    EXPECT_EQ(site.requests().size(), 2u);

    public_only = true;
    for (const std::string& target : {"CONNECT 127.0.0.1:" + port, "CONNECT localhost:" + port,
                                      "CONNECT [::1]:" + port, "CONNECT [::ffff:127.0.0.1]:" + port,
                                      "GET http://localhost:" + port + "/"}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(status_line(ask_proxy(at, target + " HTTP/1.1\r\nHost: x\r\n\r\n")), "HTTP/1.1 403 Forbidden");
    }
    EXPECT_EQ(site.requests().size(), 2u);  // nothing reached the local site

    EXPECT_EQ(status_line(ask_proxy(at, "GET /relative HTTP/1.1\r\nHost: x\r\n\r\n")), "HTTP/1.1 400 Bad Request");
    EXPECT_EQ(status_line(ask_proxy(at, "GET http://user@" + host_port + "/ HTTP/1.1\r\n\r\n")),
              "HTTP/1.1 400 Bad Request");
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
    EXPECT_TRUE(support::is_public_ipv6({0x2606, 0x4700, 0, 0, 0, 0, 0, 1}));
    EXPECT_FALSE(support::is_public_ipv6({0x2001, 0x0db8, 0, 0, 0, 0, 0, 1}));
    EXPECT_FALSE(support::is_public_ipv6({0, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_FALSE(support::is_public_ipv6({0xfd00, 0, 0, 0, 0, 0, 0, 1}));
}

}  // namespace
}  // namespace tovik::platform::net
