#pragma once
// A loopback HTTP server for tests: answers every request with one fixed HTML page, so
// that a web view can show an ordinary website origin, or each request as a table says (a
// page, an error status, a redirect, a late answer), and keeps the request line of each
// request (a page can report to the test by requesting an address) and the body of each
// request that sends one (a posted form).

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/loopback_socket.h"

namespace tovik::testing {

// A socket listening on a free loopback port, which `port` is set to.
inline int listen_on_loopback(int& port) {
    const int listening = bound_on_loopback(port);
    ::listen(listening, 16);
    return listening;
}

struct SiteAnswer {
    std::string status = "200 OK";
    std::string body;
    std::string location;  // a redirect's target
    std::chrono::milliseconds delay{0};
    // More header lines, each ending "\r\n" ("Retry-After: 120\r\n").
    std::string headers = {};
    std::string content_type = "text/html; charset=utf-8";
    // The answer stops after its status line and never goes on (headers that stall).
    bool stalls = false;
    // The answer waits until the test lets the answers held so far go (release_held), so
    // that a row decides when the website answers rather than a clock.
    bool held = false;
};

class LocalHttpServer {
public:
    explicit LocalHttpServer(std::string page) : m_page(std::move(page)) { start(); }
    // Answers "METHOD /path" (the query left off) from the table; any other request gets
    // 404 with an empty page.
    explicit LocalHttpServer(std::map<std::string, SiteAnswer> answers) : m_answers(std::move(answers)) { start(); }

private:
    void start() {
        m_socket = listen_on_loopback(m_port);
        m_thread = std::thread([this] { serve(); });
    }

public:
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;
    ~LocalHttpServer() {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_stopped.notify_all();
        ::shutdown(m_socket, SHUT_RDWR);
        ::close(m_socket);
        m_thread.join();
        // A connection the web engine opened ahead and never used ends here too.
        std::vector<std::thread> answering;
        {
            std::lock_guard lock(m_mutex);
            for (int client : m_open_clients)
                ::shutdown(client, SHUT_RDWR);
            answering = std::move(m_answering);
        }
        for (std::thread& thread : answering)
            thread.join();
    }

    std::string origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }

    // "GET /path?query HTTP/1.1" of every request so far, in order.
    std::vector<std::string> requests() const {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

    // The bodies of the requests "METHOD /path" (the query left off) that sent one, in order.
    std::vector<std::string> bodies_of(const std::string& key) const {
        std::lock_guard lock(m_mutex);
        std::vector<std::string> bodies;
        for (const auto& [line, body] : m_bodies)
            if (request_key(line) == key)
                bodies.push_back(body);
        return bodies;
    }

    // Lets every answer held so far go; one asked for later waits for the next call.
    void release_held() {
        {
            std::lock_guard lock(m_mutex);
            ++m_releases;
        }
        m_stopped.notify_all();
    }

private:
    // "METHOD /path" of a request line.
    static std::string request_key(const std::string& request_line) {
        std::string key = request_line.substr(0, request_line.rfind(' '));
        return key.substr(0, key.find('?'));
    }

    // The Content-Length the request's headers give, 0 for none.
    static std::size_t content_length(const std::string& headers) {
        std::string lower = headers;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const std::size_t at = lower.find("\r\ncontent-length:");
        if (at == std::string::npos)
            return 0;
        return static_cast<std::size_t>(std::strtoull(lower.c_str() + at + 17, nullptr, 10));
    }

    // Each connection is answered on a thread of its own: a web engine opens connections
    // ahead of its requests, and one left unused must not hold up the next request.
    void serve() {
        while (!m_stopping) {
            int client = ::accept(m_socket, nullptr, nullptr);
            if (client < 0)
                return;
            std::lock_guard lock(m_mutex);
            m_open_clients.push_back(client);
            m_answering.emplace_back([this, client] { answer(client); });
        }
    }

    void answer(int client) {
        {
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                ssize_t got = ::read(client, buffer, sizeof buffer);
                if (got <= 0)
                    break;
                request.append(buffer, static_cast<std::size_t>(got));
            }
            const std::size_t body_at = request.find("\r\n\r\n");
            const std::size_t length = body_at == std::string::npos ? 0 : content_length(request.substr(0, body_at));
            std::string body = body_at == std::string::npos ? "" : request.substr(body_at + 4);
            while (body.size() < length) {
                ssize_t got = ::read(client, buffer, sizeof buffer);
                if (got <= 0)
                    break;
                body.append(buffer, static_cast<std::size_t>(got));
            }
            long releases_before = 0;  // the releases before this request was told
            {
                std::lock_guard lock(m_mutex);
                releases_before = m_releases;
                m_requests.push_back(request.substr(0, request.find("\r\n")));
                if (length > 0)
                    m_bodies.emplace_back(m_requests.back(), body.substr(0, length));
            }
            const SiteAnswer answer = answer_to(request.substr(0, request.find("\r\n")));
            if (answer.held) {
                std::unique_lock lock(m_mutex);
                m_stopped.wait(lock, [&] { return m_stopping.load() || m_releases != releases_before; });
            }
            if (answer.delay.count() > 0)
                wait_unless_stopping(answer.delay);
            if (answer.stalls) {
                const std::string line = "HTTP/1.1 " + answer.status + "\r\n";
                ssize_t ignored = ::write(client, line.data(), line.size());
                (void)ignored;
                wait_unless_stopping(std::chrono::hours(1));
            }
            std::string response = "HTTP/1.1 " + answer.status + "\r\nContent-Type: " + answer.content_type + "\r\n" +
                                   (answer.location.empty() ? "" : "Location: " + answer.location + "\r\n") +
                                   answer.headers +
                                   "Cache-Control: no-store\r\nConnection: close\r\nContent-Length: " +
                                   std::to_string(answer.body.size()) + "\r\n\r\n" + answer.body;
            ssize_t ignored = ::write(client, response.data(), response.size());
            (void)ignored;
        }
        std::lock_guard lock(m_mutex);
        std::erase(m_open_clients, client);
        ::close(client);
    }

    // Sleeps for `delay`, or until the server stops.
    void wait_unless_stopping(std::chrono::milliseconds delay) {
        std::unique_lock lock(m_mutex);
        m_stopped.wait_for(lock, delay, [this] { return m_stopping.load(); });
    }

    SiteAnswer answer_to(const std::string& request_line) const {
        if (m_answers.empty())
            return SiteAnswer{"200 OK", m_page, "", {}};
        auto found = m_answers.find(request_key(request_line));
        return found != m_answers.end() ? found->second : SiteAnswer{"404 Not Found", "", "", {}};
    }

    std::string m_page;
    std::map<std::string, SiteAnswer> m_answers;
    int m_socket = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    mutable std::mutex m_mutex;
    std::condition_variable m_stopped;
    long m_releases = 0;                  // how often the held answers were let go, guarded by m_mutex
    std::vector<std::string> m_requests;  // guarded by m_mutex
    std::vector<std::pair<std::string, std::string>> m_bodies;  // request line and body, guarded by m_mutex
    std::vector<int> m_open_clients;      // guarded by m_mutex
    std::vector<std::thread> m_answering;  // guarded by m_mutex
    std::thread m_thread;
};

// A loopback port that takes connections and never answers: a navigation to it stays
// pending for as long as the test needs.
class SilentServer {
public:
    SilentServer() {
        m_socket = listen_on_loopback(m_port);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    ~SilentServer() { ::close(m_socket); }

    std::string origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }

private:
    int m_socket = -1;
    int m_port = 0;
};

}  // namespace tovik::testing
