#include "stand_in_service.h"

#include <algorithm>
#include <atomic>
#include <cctype>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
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

bool receive_more(int socket, std::string& data) {
    char buffer[4096];
    ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
    if (got <= 0)
        return false;
    data.append(buffer, static_cast<std::size_t>(got));
    return true;
}

// One request: the head up to its blank line, then Content-Length bytes of body.
bool read_request(int socket, StandInService::Request& request) {
    std::string data;
    std::size_t head_end;
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos)
        if (!receive_more(socket, data))
            return false;
    std::string head = data.substr(0, head_end);
    std::size_t line_end = head.find("\r\n");
    std::string first = head.substr(0, line_end);
    std::size_t space = first.find(' ');
    request.method = first.substr(0, space);
    request.target = first.substr(space + 1, first.rfind(' ') - space - 1);
    for (std::size_t at = line_end; at != std::string::npos && at < head.size();) {
        std::size_t next = head.find("\r\n", at + 2);
        std::string line = head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
        if (auto colon = line.find(':'); colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            std::ranges::transform(name, name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
            request.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
        }
        at = next;
    }
    std::size_t length = 0;
    if (auto found = request.headers.find("content-length"); found != request.headers.end())
        length = std::stoul(found->second);
    request.body = data.substr(head_end + 4);
    while (request.body.size() < length)
        if (!receive_more(socket, request.body))
            return false;
    return true;
}

}  // namespace

StandInService::Reply json_reply(std::string body, int status) {
    return {status, std::move(body), {{"Content-Type", "application/json"}}};
}

StandInService::StandInService() {
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(m_listener, 64);
    socklen_t size = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size);
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { accept_loop(); });
}

StandInService::~StandInService() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_acceptor.join();
    ::close(m_listener);
}

std::string StandInService::origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }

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
        pollfd waiting{m_listener, POLLIN, 0};
        if (::poll(&waiting, 1, 20) <= 0)
            continue;
        int socket = ::accept(m_listener, nullptr, nullptr);
        if (socket < 0)
            continue;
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
        if (auto seen = m_answered_keys.find(key->second); seen != m_answered_keys.end())
            return seen->second;
    }
    Reply reply{404, R"({"error":{"code":"not_found"}})", {{"Content-Type", "application/json"}}};
    if (auto route = m_routes.find(request.method + " " + request.target); route != m_routes.end()) {
        reply = route->second.front();
        if (route->second.size() > 1)
            route->second.pop_front();
    }
    if (write && reply.status >= 200 && reply.status <= 299) {
        ++m_applied[key->second];
        m_answered_keys[key->second] = reply;
    }
    return reply;
}

void StandInService::serve(int socket) {
    Request request;
    if (!read_request(socket, request))
        return;
    Reply reply = answer_for(request);
    Hook hook;
    {
        std::lock_guard lock(m_mutex);
        hook = m_hook;
    }
    if (hook)
        hook(request);
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " Stand-in\r\nContent-Length: " +
                       std::to_string(reply.body.size()) + "\r\nConnection: close\r\n";
    for (const auto& [name, value] : reply.headers)
        head.append(name).append(": ").append(value).append("\r\n");
    head.append("\r\n");
    send_all(socket, head);
    send_all(socket, reply.body);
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
