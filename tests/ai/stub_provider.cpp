#include "stub_provider.h"

#include <algorithm>
#include <cctype>
#include <chrono>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tovik::testing {

namespace {

void send_all(int socket, std::string_view data) {
    while (!data.empty()) {
        ssize_t sent = ::send(socket, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return;
        data.remove_prefix(static_cast<std::size_t>(sent));
    }
}

std::string lower_case(std::string text) {
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Reads one request: the head up to the blank line, then Content-Length bytes of body.
bool read_request(int socket, StubProvider::Request& request) {
    std::string data;
    char buffer[4096];
    std::size_t head_end;
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
        ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
        if (got <= 0)
            return false;
        data.append(buffer, static_cast<std::size_t>(got));
    }
    std::string head = data.substr(0, head_end);
    std::size_t line_end = head.find("\r\n");
    std::string first = head.substr(0, line_end);
    request.method = first.substr(0, first.find(' '));
    std::size_t path_start = first.find(' ') + 1;
    request.path = first.substr(path_start, first.find(' ', path_start) - path_start);
    while (line_end != std::string::npos && line_end < head.size()) {
        std::size_t next = head.find("\r\n", line_end + 2);
        std::string line = head.substr(line_end + 2, next == std::string::npos ? std::string::npos : next - line_end - 2);
        if (auto colon = line.find(':'); colon != std::string::npos) {
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            request.headers[lower_case(line.substr(0, colon))] = value;
        }
        line_end = next;
    }
    std::size_t length = 0;
    if (auto found = request.headers.find("content-length"); found != request.headers.end())
        length = std::stoul(found->second);
    request.body = data.substr(head_end + 4);
    while (request.body.size() < length) {
        ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
        if (got <= 0)
            return false;
        request.body.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
}

}  // namespace

StubProvider::StubProvider() {
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(m_listener, 64);
    socklen_t size = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size);
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { accept_loop(); });
}

StubProvider::~StubProvider() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_stopping.notify_all();
    m_acceptor.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(m_mutex);
        workers.swap(m_workers);
    }
    for (std::thread& worker : workers)
        worker.join();
    ::close(m_listener);
}

std::string StubProvider::base_address() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/v1"; }

void StubProvider::reply(Reply reply) {
    std::lock_guard lock(m_mutex);
    m_reply = std::move(reply);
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
        pollfd waiting{m_listener, POLLIN, 0};
        if (::poll(&waiting, 1, 50) <= 0)
            continue;
        int socket = ::accept(m_listener, nullptr, nullptr);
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
    Request request;
    if (!read_request(socket, request))
        return;
    Reply reply;
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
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
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " Stub\r\nContent-Length: " +
                       std::to_string(reply.body.size()) + "\r\nConnection: close\r\n";
    for (const auto& [name, value] : reply.headers)
        head.append(name).append(": ").append(value).append("\r\n");
    head.append("\r\n");
    send_all(socket, head);
    if (reply.mode == Mode::StallBody) {
        send_all(socket, std::string_view(reply.body).substr(0, reply.body.size() / 2));
        wait_for_stop();
        return;
    }
    send_all(socket, reply.body);
}

}  // namespace tovik::testing
