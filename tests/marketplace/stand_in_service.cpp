/*
 * Runs a scripted HTTP or HTTPS server for tests on one background thread. The accept loop takes a
 * socket, adds TLS when an identity was given, reads one request, records it, picks its reply,
 * runs the hook and then sends, stalls or cuts the answer short before closing. The test thread
 * scripts routes and reads the record under the same mutex as the serving thread. The helpers at
 * the end use the hook to kill a forked client at a known moment, and the record to list the keys
 * it sent.
 */
#include "stand_in_service.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <stdexcept>

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

namespace tovik::testing {

namespace {

// One accepted connection, plain or TLS; reads and writes block.
class Connection {
public:
    Connection(int socket, SSL* ssl) : m_socket(socket), m_ssl(ssl) {}
    // Frees only the TLS state. SSL_set_fd leaves the descriptor with its caller, so accept_loop
    // closes the socket after serve has returned and this object is gone, and the shutdown message
    // can still go out.
    ~Connection() {
        if (m_ssl) {
            SSL_shutdown(m_ssl);
            SSL_free(m_ssl);
        }
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void send_all(std::string_view data) {
        while (!data.empty()) {
            // SSL_write takes an int length, so the data goes out in pieces of at most 1 MiB: 2.5
            // MiB needs at least three writes. A short write is fine, as only the bytes reported
            // sent are dropped from the front.
            const int chunk = static_cast<int>(std::min<std::size_t>(data.size(), 1 << 20));
            const long sent = m_ssl ? SSL_write(m_ssl, data.data(), chunk)
                                    : ::send(m_socket, data.data(), static_cast<std::size_t>(chunk), MSG_NOSIGNAL);
            if (sent <= 0)
                return;
            data.remove_prefix(static_cast<std::size_t>(sent));
        }
    }

    bool receive_more(std::string& data) {
        char buffer[4096];
        const long got = m_ssl ? SSL_read(m_ssl, buffer, sizeof buffer) : ::recv(m_socket, buffer, sizeof buffer, 0);
        if (got <= 0)
            return false;
        data.append(buffer, static_cast<std::size_t>(got));
        return true;
    }

private:
    int m_socket;
    SSL* m_ssl;
};

void require_started(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(std::string("the TLS stand-in could not start: ") + what);
}

}  // namespace

struct StandInService::Tls {
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    ~Tls() { SSL_CTX_free(context); }
};

StandInService::Reply json_reply(std::string body, int status) {
    return {status, std::move(body), {{"Content-Type", "application/json"}}};
}

StandInService::StandInService() { start(); }

StandInService::StandInService(const TlsIdentity& tls) : m_tls(std::make_unique<Tls>()) {
    // OpenSSL writes to the socket itself, without MSG_NOSIGNAL: a client that hung up
    // (refused certificate, oversized answer) must not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    require_started(m_tls->context != nullptr, "context");
    BIO* certificate_text = BIO_new_mem_buf(tls.certificate_pem.data(), static_cast<int>(tls.certificate_pem.size()));
    X509* certificate = PEM_read_bio_X509(certificate_text, nullptr, nullptr, nullptr);
    BIO_free(certificate_text);
    BIO* key_text = BIO_new_mem_buf(tls.key_pem.data(), static_cast<int>(tls.key_pem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(key_text, nullptr, nullptr, nullptr);
    BIO_free(key_text);
    // The certificate goes in first so that loading the key also checks that the two belong
    // together. A PEM text that did not parse left a null pointer, which stops the chain early.
    const bool loaded = certificate && key && SSL_CTX_use_certificate(m_tls->context, certificate) == 1 &&
                        SSL_CTX_use_PrivateKey(m_tls->context, key) == 1;
    X509_free(certificate);
    EVP_PKEY_free(key);
    require_started(loaded, "certificate");
    // The thread starts last: a constructor that throws never runs the destructor that joins it,
    // and destroying a joinable std::thread ends the process.
    start();
}

void StandInService::start() { m_acceptor = std::thread([this] { accept_loop(); }); }

StandInService::~StandInService() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    // Joined with the mutex released, because the loop needs it to read m_stop. An idle or holding
    // loop looks at the flag about every 20 ms.
    m_acceptor.join();
}

std::string StandInService::origin() const {
    return (m_tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(m_listener.port());
}

records::ConnectionConfig StandInService::connection_config() const {
    return {origin(), origin(), origin() + "/oauth/authorize", origin() + "/oauth/token", "tovik-desktop",
            {"marketplace"}, std::nullopt};
}

void StandInService::on(const std::string& method, const std::string& target, std::vector<Reply> replies) {
    std::lock_guard lock(m_mutex);
    m_routes[method + " " + target] = std::deque<Reply>(replies.begin(), replies.end());
}

void StandInService::before_answer(Hook hook) {
    std::lock_guard lock(m_mutex);
    m_hook = std::move(hook);
}

std::vector<StandInService::Request> StandInService::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

int StandInService::applied(const std::string& key) const {
    std::lock_guard lock(m_mutex);
    auto found = m_applied.find(key);
    return found == m_applied.end() ? 0 : found->second;
}

// Requests are served one at a time on the accepting thread, in the order they arrive,
// which is all the client's tests need and keeps the record's order plain.
void StandInService::accept_loop() {
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (m_stop)
                return;
        }
        int socket = m_listener.accept_within(std::chrono::milliseconds(20));
        if (socket < 0)
            continue;
        // A client that stops half-way must not hold the service for longer than a test.
        timeval limit{5, 0};
        ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        serve(socket);
        ::close(socket);
    }
}

StandInService::Reply StandInService::answer_for(const Request& request) {
    std::lock_guard lock(m_mutex);
    m_requests.push_back(request);
    auto key = request.headers.find("idempotency-key");
    const bool write = request.method != "GET" && key != request.headers.end();
    if (write) {
        // A repeated key gets the stored reply whatever its target, and the route's queue does not
        // move.
        if (auto seen = m_answered_keys.find(key->second); seen != m_answered_keys.end())
            return seen->second;
    }
    Reply reply{404, R"({"error":{"code":"not_found"}})", {{"Content-Type", "application/json"}}};
    if (auto route = m_routes.find(request.method + " " + request.target); route != m_routes.end()) {
        reply = route->second.front();
        // The last reply stays in the queue: with 503 and 200 scripted, successive calls get 503,
        // 200, 200.
        if (route->second.size() > 1)
            route->second.pop_front();
    }
    // Only a 2xx counts as applied and is remembered. With 503 then 201 scripted, a write under
    // one key gets 503 and leaves applied() at 0, its retry gets 201 and makes it 1, and a third
    // try gets the stored 201 with the count still 1.
    if (write && reply.status >= 200 && reply.status <= 299) {
        ++m_applied[key->second];
        m_answered_keys[key->second] = reply;
    }
    return reply;
}

void StandInService::serve(int socket) {
    SSL* ssl = nullptr;
    if (m_tls) {
        ssl = SSL_new(m_tls->context);
        SSL_set_fd(ssl, socket);
        // A client that refuses the certificate ends the handshake here.
        if (SSL_accept(ssl) != 1) {
            SSL_free(ssl);
            // OpenSSL's error queue belongs to the thread, and this thread serves the next client
            // too, so the failed handshake must not leave entries behind.
            ERR_clear_error();
            return;
        }
    }
    Connection connection(socket, ssl);
    Request request;
    if (!read_http_request([&connection](std::string& data) { return connection.receive_more(data); }, request))
        return;
    Reply reply = answer_for(request);
    Hook hook;
    {
        // The hook is copied out and run unlocked because it may call back into the service, and
        // the mutex is not recursive.
        std::lock_guard lock(m_mutex);
        hook = m_hook;
    }
    if (hook)
        hook(request);
    if (reply.stall && reply.missing_bytes == 0) {
        hold(socket);
        return;
    }
    // A body of 10 bytes with missing_bytes 5 announces 15, so the client waits for 5 more that
    // never come.
    connection.send_all(
        http_answer_head(reply.status, "Stand-in", reply.body.size() + reply.missing_bytes, reply.headers));
    connection.send_all(reply.body);
    if (reply.stall)
        hold(socket);
}

// Waits without answering until the client closes its side or the service stops.
void StandInService::hold(int socket) {
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (m_stop)
                return;
        }
        pollfd waiting{socket, POLLIN, 0};
        // The 20 ms timeout brings the loop back to m_stop. Any event on the socket ends the wait,
        // a hang-up as well as further bytes.
        if (::poll(&waiting, 1, 20) > 0)
            return;
    }
}

bool killed_between_sending_and_recording(StandInService& service, const std::function<void()>& send) {
    std::atomic<pid_t> child{0};
    service.before_answer([&child](const StandInService::Request& request) {
        if (request.method != "POST")
            return;
        // The request may arrive before the parent learnt the child's id from fork.
        while (child.load() == 0)
            std::this_thread::yield();
        ::kill(child.load(), SIGKILL);
    });
    // The hook is in place before the fork, so the child's first POST cannot slip past it. The
    // service's thread runs only in the parent; the child has just the thread that forked.
    pid_t pid = ::fork();
    if (pid == 0) {
        send();
        ::_exit(0);  // not reached when the kill came in the window
    }
    bool killed = false;
    if (pid > 0) {
        child.store(pid);
        int status = 0;
        killed = ::waitpid(pid, &status, 0) == pid && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }
    // The hook refers to the local variable child, so it is taken out before this function
    // returns.
    service.before_answer(nullptr);
    return killed;
}

std::vector<std::string> write_keys(const StandInService& service) {
    std::vector<std::string> keys;
    for (const StandInService::Request& request : service.requests())
        if (request.method == "POST") {
            auto key = request.headers.find("idempotency-key");
            keys.push_back(key == request.headers.end() ? std::string() : key->second);
        }
    return keys;
}

}  // namespace tovik::testing
