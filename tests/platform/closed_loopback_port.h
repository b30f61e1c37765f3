#pragma once
// A loopback port on which nothing listens, for tests of what a refused connection does.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace tovik::testing {

// A loopback port on which nothing listens: connections to it are refused. It stays bound,
// without listening, for as long as this lives, so that no other process (another test's
// website, which may answer or never answer) can take it meanwhile, as it could take a port
// only given up.
class ClosedLoopbackPort {
public:
    ClosedLoopbackPort() {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_socket >= 0 && ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
    }
    ClosedLoopbackPort(const ClosedLoopbackPort&) = delete;
    ClosedLoopbackPort& operator=(const ClosedLoopbackPort&) = delete;
    ~ClosedLoopbackPort() {
        if (m_socket >= 0)
            ::close(m_socket);
    }

    // The port, 0 when none could be bound, and "http://127.0.0.1:<port>".
    int port() const { return m_port; }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }

private:
    int m_socket = -1;
    int m_port = 0;
};

}  // namespace tovik::testing
