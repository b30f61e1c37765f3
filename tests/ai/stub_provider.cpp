/*
 * Runs a small HTTP server on threads of its own: one thread accepts connections and hands each to
 * a worker, which reads one request, records it, picks the reply and sends as much of it as the
 * mode asks for. The test's thread and these threads share the reply, the recorded requests and
 * the stop flag under one mutex. Stalled workers sleep until the destructor raises that flag.
 */
#include "stub_provider.h"

#include <chrono>

#include <sys/socket.h>
#include <unistd.h>

namespace tovik::testing {

namespace {

void send_all(int socket, std::string_view data) {
    while (!data.empty()) {
        // send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a client that
        // has hung up into an error return instead of a SIGPIPE that would end the test process.
        ssize_t sent = ::send(socket, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return;
        data.remove_prefix(static_cast<std::size_t>(sent));
    }
}

}  // namespace

// Started in the body, not in the initializer list: m_acceptor is declared before the mutex and
// the stop flag, which its thread uses at once.
StubProvider::StubProvider() { m_acceptor = std::thread([this] { accept_loop(); }); }

StubProvider::~StubProvider() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_stopping.notify_all();
    // The acceptor is joined first, so no worker can be added after the list is taken. The workers
    // are then joined without the lock, since they need it to finish.
    m_acceptor.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(m_mutex);
        workers.swap(m_workers);
    }
    for (std::thread& worker : workers)
        worker.join();
}

std::string StubProvider::base_address() const { return "http://127.0.0.1:" + std::to_string(m_listener.port()) + "/v1"; }

void StubProvider::reply(Reply reply) {
    std::lock_guard lock(m_mutex);
    m_reply = std::move(reply);
    // A function set earlier by reply_by would otherwise still win over this reply.
    m_answer = nullptr;
}

void StubProvider::reply_by(std::function<Reply(const Request&)> answer) {
    std::lock_guard lock(m_mutex);
    m_answer = std::move(answer);
}

std::vector<StubProvider::Request> StubProvider::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void StubProvider::accept_loop() {
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (m_stop)
                return;
        }
        // The short wait lets the loop look at m_stop again even when no client connects.
        int socket = m_listener.accept_within(std::chrono::milliseconds(50));
        if (socket < 0)
            continue;
        std::lock_guard lock(m_mutex);
        m_workers.emplace_back([this, socket] {
            serve(socket);
            ::close(socket);
        });
    }
}

void StubProvider::serve(int socket) {
    HttpRequest received;
    if (!read_http_request(receive_from_socket(socket), received))
        return;
    Request request{std::move(received.method), std::move(received.target), std::move(received.headers),
                    std::move(received.body)};
    Reply reply;
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
        // The answer function runs with m_mutex held, so it must not call back into the stub,
        // which would deadlock.
        reply = m_answer ? m_answer(request) : m_reply;
    }
    auto wait_for_stop = [this] {
        std::unique_lock lock(m_mutex);
        m_stopping.wait(lock, [this] { return m_stop; });
    };
    if (reply.mode == Mode::NeverAnswer) {
        wait_for_stop();
        return;
    }
    // The head announces the full body size even when only half follows, so the client can tell
    // that the body is incomplete.
    send_all(socket, http_answer_head(reply.status, "Stub", reply.body.size(), reply.headers));
    if (reply.mode == Mode::StallBody || reply.mode == Mode::CloseEarly) {
        send_all(socket, std::string_view(reply.body).substr(0, reply.body.size() / 2));
        if (reply.mode == Mode::StallBody)
            wait_for_stop();
        return;
    }
    send_all(socket, reply.body);
}

}  // namespace tovik::testing
