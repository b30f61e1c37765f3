#pragma once
// A TCP socket bound to a free loopback port, for the tests' own websites and for a port on
// which nothing listens.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace tovik::testing {

// A socket bound to a free loopback port, which `port` is set to (0 when none could be
// bound); -1 when no socket could be made.
inline int bound_on_loopback(int& port) {
    port = 0;
    const int bound = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bound >= 0 && ::bind(bound, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(bound, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    return bound;
}

}  // namespace tovik::testing
