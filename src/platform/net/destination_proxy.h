#pragma once
// A loopback HTTP proxy through which one website data store reaches the network. While
// its rule asks for public destinations, it resolves each host itself, keeps only the
// public addresses and connects to one of those, so a name that resolves to a private or
// local address is refused at connection time, not merely judged by its text. Otherwise
// it passes connections through.

#include <functional>
#include <memory>
#include <string>

#include "support/result.h"

namespace tovik::platform::net {

class DestinationProxy {
public:
    // Asked once per connection, on the proxy's own thread: true when only public
    // destinations may be reached. It must fail closed (answer true) when it cannot tell.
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

}  // namespace tovik::platform::net
