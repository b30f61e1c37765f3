#pragma once
// A loopback port on which nothing listens, for tests of what a refused connection does.

#include <unistd.h>

#include <string>

#include "platform/loopback_socket.h"

namespace tovik::testing {

// A loopback port on which nothing listens: connections to it are refused. It stays bound,
// without listening, for as long as this lives, so that no other process (another test's
// website, which may answer or never answer) can take it meanwhile, as it could take a port
// only given up.
class ClosedLoopbackPort {
public:
    ClosedLoopbackPort() : m_socket(bound_on_loopback(m_port)) {}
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
    int m_port = 0;  // before the socket, which sets it
    int m_socket = -1;
};

}  // namespace tovik::testing
