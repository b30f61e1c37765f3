#pragma once
// A loopback HTTP proxy through which one website data store reaches the network. While
// its rule asks for public destinations, it resolves each host itself, keeps only the
// public addresses and connects to one of those, so a name that resolves to a private or
// local address is refused at connection time, not merely judged by its text. Otherwise
// it passes connections through.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "support/result.h"

namespace tovik::platform::net {

class DestinationProxy {
public:
    // True when only public destinations may be reached. It must fail closed (answer true)
    // when it cannot tell, and it may block (it reads the store). It is asked on a thread
    // of the proxy's own that serves no connection, and only for a connection whose host
    // resolved to an address that is not public, since public ones are reached under
    // either answer. Such a connection waits for an answer asked after it came, one read
    // serving every connection that waits; the other connections are served meanwhile.
    using PublicOnlyRule = std::function<bool()>;

    // Listens on 127.0.0.1 at a free port and serves on a thread of its own. Fails with
    // the system's text.
    static Result<std::unique_ptr<DestinationProxy>> start(PublicOnlyRule rule);
    // Stops listening, ends every connection and joins the thread.
    ~DestinationProxy();
    DestinationProxy(const DestinationProxy&) = delete;
    DestinationProxy& operator=(const DestinationProxy&) = delete;

    // "http://127.0.0.1:{port}".
    std::string address() const;

    struct Impl;

private:
    explicit DestinationProxy(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

// Counts the destinations for which `is_public` answers true as public in every proxy of
// the process, beside the real public ranges, so that a test can stand a loopback server
// in for a public website. Process-wide; nothing takes it back but an empty function.
void count_as_public_for_tests(std::function<bool(std::string_view address, std::uint16_t port)> is_public);

}  // namespace tovik::platform::net
