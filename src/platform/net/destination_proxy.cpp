/*
 * Runs an HTTP proxy on the loopback interface that connects a browser to public addresses, and to
 * other addresses only while the rule it was given allows them. One thread runs the accept loop
 * and a coroutine for each connection, which parses the request head, looks the host up, sorts its
 * addresses, connects, and then copies bytes both ways until each side ends. The rule is read on a
 * second thread, and its answer is posted back, so the connection state needs no lock. Requests
 * that cannot go through get an answer written here, carrying a machine-readable reason.
 */
#include "platform/net/destination_proxy.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "platform/net/proxy_refusals.h"
#include "support/public_address.h"

namespace tovik::platform::net {

namespace asio = boost::asio;
using asio::ip::tcp;

// Where one proxied request goes. Outside the anonymous namespace: coroutine frames of
// the proxy hold it.
struct ProxyTarget {
    // Without the brackets of an IPv6 literal, so it can go to the resolver as it stands.
    std::string host;
    // Kept as text and not checked to be a number; it is "443" for a tunnel or "80" for a plain
    // request that names none.
    std::string port;
    std::string forwarded_head;  // empty for CONNECT
};

namespace {

using Target = ProxyTarget;

constexpr std::size_t k_longest_head = 64 * 1024;
constexpr std::string_view k_bad_request =
    "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// An answer of the proxy's own in place of the website's, marked with why the website was
// not reached; the text is what a person sees in the pane. A refused tunnel's status says
// the reason too, since a browser keeps nothing else of it.
std::string refusal(const Target& target, std::string_view reason, std::string_view text = {}) {
    // The default for plain requests; a tunnel's status is replaced below when the table has an
    // entry for its reason.
    std::string_view status = reason == k_refused_not_public ? "403 Forbidden" : "502 Bad Gateway";
    if (target.forwarded_head.empty())
        for (const TunnelRefusal& tunnel : k_tunnel_refusals)
            if (tunnel.reason == reason)
                status = tunnel.status_line;
    std::string answer = "HTTP/1.1 ";
    answer.append(status).append("\r\nContent-Type: text/plain\r\nContent-Length: ");
    answer.append(std::to_string(text.size())).append("\r\n").append(k_proxy_refusal_header).append(": ");
    answer.append(reason).append("\r\nConnection: close\r\n\r\n").append(text);
    return answer;
}

// Needed because the connections' thread reads the function while another thread may be setting
// it.
std::mutex g_test_public_mutex;
std::function<bool(std::string_view, std::uint16_t)> g_test_public;  // guarded by g_test_public_mutex

bool counted_as_public_for_tests(const tcp::endpoint& endpoint) {
    // The function runs with the lock held, so it must not call count_as_public_for_tests itself.
    // An empty function counts nothing as public.
    std::lock_guard lock(g_test_public_mutex);
    return g_test_public && g_test_public(endpoint.address().to_string(), endpoint.port());
}

bool is_public_endpoint(const tcp::endpoint& endpoint) {
    if (counted_as_public_for_tests(endpoint))
        return true;
    asio::ip::address address = endpoint.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    if (address.is_v4())
        return support::is_public_ipv4(address.to_v4().to_uint());
    auto bytes = address.to_v6().to_bytes();
    support::Ipv6Address pieces{};
    // Joins the 16 network-order bytes into eight 16-bit groups: bytes 0x20 and 0x01 become
    // 0x2001.
    for (std::size_t i = 0; i < pieces.size(); ++i)
        pieces[i] = static_cast<uint16_t>((bytes[2 * i] << 8) | bytes[2 * i + 1]);
    return support::is_public_ipv6(pieces);
}

// "host:port" or "[v6]:port" with a default port.
bool split_authority(std::string_view authority, std::string_view default_port, Target& target) {
    // Views into the caller's text; the target gets its own copies only once both parts are known
    // to be non-empty, so a failure here leaves it unchanged.
    std::string_view host = authority;
    std::string_view port = default_port;
    if (host.starts_with('[')) {
        auto close = host.find(']');
        if (close == std::string_view::npos)
            return false;
        // For "[::1]:8443" the bracket closes at 4, so the port is read from 6 and the host is the
        // three characters from 1. The port is taken first, while the positions still count from
        // the opening bracket. Anything but a colon after the bracket fails.
        if (close + 1 < host.size()) {
            if (host[close + 1] != ':')
                return false;
            port = host.substr(close + 2);
        }
        host = host.substr(1, close - 1);
    } else if (auto colon = host.rfind(':'); colon != std::string_view::npos) {
        port = host.substr(colon + 1);
        host = host.substr(0, colon);
    }
    // A colon with nothing after it fails here rather than falling back to the default port.
    if (host.empty() || port.empty())
        return false;
    target.host = host;
    target.port = port;
    return true;
}

// Reads the request head: CONNECT host:port, or an absolute-form http request rewritten
// to origin form with the proxy's own headers dropped and the connection closed after it.
bool read_target(std::string_view head, Target& target) {
    // Requires a head that ends with its blank line, as serve passes it: the searches for "\r\n"
    // here and in the header loop rely on finding one.
    auto line_end = head.find("\r\n");
    std::string_view line = head.substr(0, line_end);
    auto first_space = line.find(' ');
    auto last_space = line.rfind(' ');
    // The method ends at the first space and the version starts after the last, so a line with
    // fewer than two spaces is refused.
    if (first_space == std::string_view::npos || last_space == first_space)
        return false;
    std::string_view method = line.substr(0, first_space);
    std::string_view uri = line.substr(first_space + 1, last_space - first_space - 1);
    std::string_view version = line.substr(last_space + 1);
    // Returns with forwarded_head still empty, which is how refusal and serve recognise a tunnel
    // later.
    if (method == "CONNECT")
        return split_authority(uri, "443", target);
    constexpr std::string_view scheme = "http://";
    if (!uri.starts_with(scheme))
        return false;
    std::string_view rest = uri.substr(scheme.size());
    auto path_start = rest.find('/');
    std::string_view authority = rest.substr(0, path_start);
    std::string_view path = path_start == std::string_view::npos ? std::string_view("/") : rest.substr(path_start);
    if (authority.find('@') != std::string_view::npos || !split_authority(authority, "80", target))
        return false;
    target.forwarded_head.append(method).append(" ").append(path).append(" ").append(version).append("\r\n");
    std::string_view headers = head.substr(line_end + 2);
    while (!headers.empty() && !headers.starts_with("\r\n")) {
        auto end = headers.find("\r\n");
        std::string_view header = headers.substr(0, end);
        headers = headers.substr(end + 2);
        // Header names are case-insensitive, so the name is lowered for the comparison, while the
        // header itself is forwarded as it was written.
        std::string lower(header.substr(0, header.find(':')));
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower.starts_with("proxy-") || lower == "connection" || lower == "keep-alive")
            continue;
        target.forwarded_head.append(header).append("\r\n");
    }
    // What follows this head is piped without being parsed, so a further request on the same
    // connection would not be rewritten or routed to its own host. Asking the website to close
    // after its answer makes the browser open a new connection instead.
    target.forwarded_head.append("Connection: close\r\n\r\n");
    return true;
}

// Copies one direction until a read or write fails; the end of the stream also arrives as an
// exception. Both sockets must outlive the coroutine.
asio::awaitable<void> pipe(tcp::socket& from, tcp::socket& to) {
    char buffer[16384];
    try {
        for (;;) {
            std::size_t count = co_await from.async_read_some(asio::buffer(buffer), asio::use_awaitable);
            co_await asio::async_write(to, asio::buffer(buffer, count), asio::use_awaitable);
        }
    } catch (const std::exception&) {
    }
    // Closes only the sending half, so the receiver learns that no more comes while the opposite
    // direction can still finish. The socket may already be disconnected, hence the ignored error.
    boost::system::error_code ignored;
    to.shutdown(tcp::socket::shutdown_send, ignored);
}

}  // namespace

struct DestinationProxy::Impl {
    using RuleWaiter = std::move_only_function<void(bool)>;

    // Run by a single thread, so handlers and coroutines on it never overlap. Declared before the
    // acceptor, which is built from it.
    asio::io_context context;
    tcp::acceptor acceptor{context};
    // Called on rule_thread, not on the thread that called start; an empty one counts as public
    // only.
    PublicOnlyRule rule;
    std::thread thread;
    // The connections waiting for an answer of the rule asked after they came, and whether
    // a read of it is under way; both touched on the connections' thread only.
    std::vector<RuleWaiter> rule_waiters;
    bool rule_reading = false;
    // Where the rule is read, so that a read that blocks holds up no connection. Declared
    // last, so that it is joined before the members its reads answer to are destroyed.
    asio::thread_pool rule_thread{1};

    // Completes with the rule's answer, read after the call: a read under way may have
    // begun before a change this connection must see, so the call waits for the next one.
    template <class Token>
    auto async_public_only(Token&& token) {
        return asio::async_initiate<Token, void(bool)>(
            [this](auto handler) {
                // The handler can only be moved, which is why the waiters are move-only functions.
                // If a read is under way, the handler stays queued and that read's completion
                // starts the next one.
                rule_waiters.emplace_back(std::move(handler));
                if (!rule_reading)
                    read_rule();
            },
            token);
    }

    void read_rule() {
        rule_reading = true;
        // Takes the present waiters out as one round, so those that arrive during the read collect
        // in rule_waiters for the next. The shared pointer carries the round to the rule's thread
        // and back.
        auto round = std::make_shared<std::vector<RuleWaiter>>(std::move(rule_waiters));
        rule_waiters.clear();
        asio::post(rule_thread, [this, round] {
            const bool public_only = !rule || rule();
            asio::post(context, [this, round, public_only] {
                // Cleared before the waiters run, because a waiter resumes its coroutine at once
                // and may ask again, starting a read itself. The check after the loop therefore
                // looks at the flag once more, so that two reads never overlap.
                rule_reading = false;
                for (RuleWaiter& waiter : *round)
                    waiter(public_only);
                if (!rule_waiters.empty() && !rule_reading)
                    read_rule();
            });
        });
    }

    // Owns the client socket in its frame, so every early return closes it. An exception ends this
    // connection alone, without an answer.
    asio::awaitable<void> serve(tcp::socket client) {
        try {
            // A head that does not end within this limit makes the read fail, which closes the
            // connection.
            asio::streambuf incoming(k_longest_head);
            std::size_t head_size =
                co_await asio::async_read_until(client, incoming, "\r\n\r\n", asio::use_awaitable);
            // The read may take in more than the head, such as the start of a body or a tunnel's
            // first bytes. That remainder is kept in after_head and sent on before piping starts.
            std::string buffered(asio::buffers_begin(incoming.data()), asio::buffers_end(incoming.data()));
            std::string head = buffered.substr(0, head_size);
            std::string after_head = buffered.substr(head_size);
            Target target;
            if (!read_target(head, target)) {
                co_await asio::async_write(client, asio::buffer(k_bad_request), asio::use_awaitable);
                co_return;
            }
            tcp::resolver resolver(context);
            boost::system::error_code lookup_error;
            auto resolved = co_await resolver.async_resolve(
                target.host, target.port, asio::redirect_error(asio::use_awaitable, lookup_error));
            if (lookup_error) {
                // The temporary string lives until the whole co_await expression ends, so the
                // buffer stays valid during the write.
                co_await asio::async_write(
                    client, asio::buffer(refusal(target, k_refused_unknown_host)), asio::use_awaitable);
                co_return;
            }
            // With one public and one private address, every holds 2 and endpoints 1, so the rule
            // is asked: true leaves just the public one, false brings both back.
            std::vector<tcp::endpoint> every;
            std::vector<tcp::endpoint> endpoints;
            for (const auto& entry : resolved) {
                every.push_back(entry.endpoint());
                if (is_public_endpoint(entry.endpoint()))
                    endpoints.push_back(entry.endpoint());
            }
            // Public addresses are reached whatever the rule says, so only a host with
            // another address waits for the rule, which is read off this thread.
            if (endpoints.size() != every.size() && !co_await async_public_only(asio::use_awaitable))
                endpoints = std::move(every);
            if (endpoints.empty()) {
                co_await asio::async_write(
                    client,
                    asio::buffer(refusal(target, k_refused_not_public,
                                         "This task may only reach public websites from this browser.\n")),
                    asio::use_awaitable);
                co_return;
            }
            // The connection goes only to an address checked above, never to a new lookup.
            tcp::socket upstream(context);
            boost::system::error_code connect_error;
            // Tries the addresses in turn until one accepts; if all fail, the error, and so the
            // reason reported, is that of the last one tried.
            co_await asio::async_connect(upstream, endpoints,
                                         asio::redirect_error(asio::use_awaitable, connect_error));
            if (connect_error || !upstream.is_open()) {
                upstream.close();
                std::string_view reason = connect_error == asio::error::connection_refused ? k_refused_connection
                                                                                           : k_refused_unreachable;
                co_await asio::async_write(client, asio::buffer(refusal(target, reason)),
                                           asio::use_awaitable);
                co_return;
            }
            if (target.forwarded_head.empty()) {
                // Must be written before any of the website's bytes, since the browser reads them
                // as tunnel data only after this answer.
                co_await asio::async_write(client, asio::buffer(std::string_view("HTTP/1.1 200 Connection Established\r\n\r\n")),
                                           asio::use_awaitable);
            } else {
                co_await asio::async_write(upstream, asio::buffer(target.forwarded_head), asio::use_awaitable);
            }
            if (!after_head.empty())
                co_await asio::async_write(upstream, asio::buffer(after_head), asio::use_awaitable);
            auto executor = co_await asio::this_coro::executor;
            // The two directions end independently and each uses both sockets, so they share
            // ownership; the sockets close when the later one finishes.
            auto shared_client = std::make_shared<tcp::socket>(std::move(client));
            auto shared_upstream = std::make_shared<tcp::socket>(std::move(upstream));
            // The lambda is passed uncalled, so that co_spawn keeps it, and with it the captured
            // pointers, alive as long as the coroutine runs.
            asio::co_spawn(executor, [shared_client, shared_upstream]() -> asio::awaitable<void> {
                co_await pipe(*shared_upstream, *shared_client);
            }, asio::detached);
            co_await pipe(*shared_client, *shared_upstream);
        } catch (const std::exception&) {
        }
    }

    asio::awaitable<void> accept_loop() {
        for (;;) {
            tcp::socket client = co_await acceptor.async_accept(asio::use_awaitable);
            // Spawned rather than awaited, so a slow connection does not hold up the next accept.
            asio::co_spawn(context, serve(std::move(client)), asio::detached);
        }
    }
};

Result<std::unique_ptr<DestinationProxy>> DestinationProxy::start(PublicOnlyRule rule) {
    auto impl = std::make_unique<Impl>();
    impl->rule = std::move(rule);
    boost::system::error_code error;
    // Port 0 lets the system choose a free port, which address() reads back.
    tcp::endpoint loopback(asio::ip::address_v4::loopback(), 0);
    impl->acceptor.open(loopback.protocol(), error);
    if (!error)
        impl->acceptor.bind(loopback, error);
    if (!error)
        impl->acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error)
        return fail(error.message());
    // Spawned before the thread starts, because run() returns at once when the context has no
    // work.
    asio::co_spawn(impl->context, impl->accept_loop(), asio::detached);
    // The Impl stays at the same heap address when its unique_ptr moves, and the destructor joins
    // the thread before freeing it.
    Impl* running = impl.get();
    impl->thread = std::thread([running] { running->context.run(); });
    return std::unique_ptr<DestinationProxy>(new DestinationProxy(std::move(impl)));
}

DestinationProxy::DestinationProxy(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

DestinationProxy::~DestinationProxy() {
    // Makes run() return without waiting for open connections. Destroying the Impl afterwards
    // still waits for a rule read in progress, so a blocked rule delays this destructor.
    m_impl->context.stop();
    if (m_impl->thread.joinable())
        m_impl->thread.join();
}

void count_as_public_for_tests(std::function<bool(std::string_view address, std::uint16_t port)> is_public) {
    std::lock_guard lock(g_test_public_mutex);
    g_test_public = std::move(is_public);
}

std::string DestinationProxy::address() const {
    return "http://127.0.0.1:" + std::to_string(m_impl->acceptor.local_endpoint().port());
}

}  // namespace tovik::platform::net
