#pragma once
// A client of a loopback HTTP proxy for tests: sends one request, then a second text once
// the proxy's answer head has come (the request inside a CONNECT tunnel), and reads until
// the connection closes or, so that a proxy that never answers cannot hang the test, until
// a generous time has passed without a byte; and the requests a proxy answers without
// asking its rule.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gtk/local_http_server.h"

namespace tovik::testing {

// What came back, "" when nothing came within `silence_seconds`, or "no connection".
inline std::string ask_proxy(const std::string& proxy, const std::string& request, const std::string& then = "",
                             int silence_seconds = 30) {
    int port = std::stoi(proxy.substr(proxy.rfind(':') + 1));
    int client = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval limit{silence_seconds, 0};
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(client);
        return "no connection";
    }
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

// The first line of an answer.
inline std::string status_line(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

// Requests that a proxy answers without its rule while it counts `public_site` as a public
// destination: a plain request and a tunnel to that site, and a malformed request. Expects
// each answered within `silence_seconds`, and the site reached twice.
inline void expect_answered_without_the_rule(const std::string& proxy, const LocalHttpServer& public_site,
                                             int silence_seconds) {
    const std::string port = public_site.origin().substr(public_site.origin().rfind(':') + 1);
    const std::size_t reached = public_site.requests().size();
    struct Case {
        const char* name;
        std::string request;
        std::string then;
        std::string status;
    } cases[] = {
        {"public destination", "GET " + public_site.origin() + "/ HTTP/1.1\r\nHost: x\r\n\r\n", "",
         "HTTP/1.1 200 OK"},
        {"tunnel to a public destination", "CONNECT 127.0.0.1:" + port + " HTTP/1.1\r\n\r\n",
         "GET /tunnelled HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200 Connection Established"},
        {"malformed request", "GET /relative HTTP/1.1\r\nHost: x\r\n\r\n", "", "HTTP/1.1 400 Bad Request"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(status_line(ask_proxy(proxy, c.request, c.then, silence_seconds)), c.status);
    }
    EXPECT_EQ(public_site.requests().size(), reached + 2);
}

}  // namespace tovik::testing
