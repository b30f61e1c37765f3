#pragma once
// Loopback websites in the states a watched website can be in, for the pane tests: an HTTP
// server that answers each path as its table says (a page, an error status, a redirect,
// a late page), a TLS server whose certificate is self-signed (made with openssl when the
// server starts), and a port on which nothing listens any more.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace tovik::testing {

// A socket listening on a free loopback port.
inline int listen_on_loopback(int& port) {
    int listening = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listening, 16);
    socklen_t size = sizeof address;
    ::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
    return listening;
}

// A port that was just given up: connections to it are refused.
inline int closed_loopback_port() {
    int port = 0;
    ::close(listen_on_loopback(port));
    return port;
}

inline std::string read_request(int client) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t got = ::read(client, buffer, sizeof buffer);
        if (got <= 0)
            break;
        request.append(buffer, static_cast<std::size_t>(got));
    }
    return request;
}

struct SiteAnswer {
    std::string status = "200 OK";
    std::string body;
    std::string location;  // a redirect's target
    std::chrono::milliseconds delay{0};
};

// Answers "METHOD /path" (the query left off) from its table; every other request gets
// 404 with an empty page. Keeps every request line.
class SiteStatesServer {
public:
    explicit SiteStatesServer(std::map<std::string, SiteAnswer> answers) : m_answers(std::move(answers)) {
        m_socket = listen_on_loopback(m_port);
        m_thread = std::thread([this] { serve(); });
    }
    SiteStatesServer(const SiteStatesServer&) = delete;
    SiteStatesServer& operator=(const SiteStatesServer&) = delete;
    ~SiteStatesServer() {
        m_stopping = true;
        ::shutdown(m_socket, SHUT_RDWR);
        ::close(m_socket);
        m_thread.join();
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

    std::vector<std::string> requests() const {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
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
        std::string request = read_request(client);
        std::string line = request.substr(0, request.find("\r\n"));
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(line);
        }
        std::string key = line.substr(0, line.rfind(' '));
        key = key.substr(0, key.find('?'));
        auto found = m_answers.find(key);
        SiteAnswer answer = found != m_answers.end() ? found->second : SiteAnswer{"404 Not Found", "", "", {}};
        if (answer.delay.count() > 0)
            std::this_thread::sleep_for(answer.delay);
        std::string response = "HTTP/1.1 " + answer.status + "\r\nContent-Type: text/html; charset=utf-8\r\n" +
                               (answer.location.empty() ? "" : "Location: " + answer.location + "\r\n") +
                               "Cache-Control: no-store\r\nConnection: close\r\nContent-Length: " +
                               std::to_string(answer.body.size()) + "\r\n\r\n" + answer.body;
        ssize_t ignored = ::write(client, response.data(), response.size());
        (void)ignored;
        std::lock_guard lock(m_mutex);
        std::erase(m_open_clients, client);
        ::close(client);
    }

    std::map<std::string, SiteAnswer> m_answers;
    int m_socket = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_requests;   // guarded by m_mutex
    std::vector<int> m_open_clients;       // guarded by m_mutex
    std::vector<std::thread> m_answering;  // guarded by m_mutex
    std::thread m_thread;
};

// An HTTPS site on loopback with a certificate nobody vouches for; it answers a page to
// any client that accepts the certificate. The key and certificate are made in `folder`.
class SelfSignedTlsServer {
public:
    explicit SelfSignedTlsServer(const std::filesystem::path& folder) {
        const std::filesystem::path key = folder / "site.key";
        const std::filesystem::path certificate = folder / "site.crt";
        const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout '" +
                                    key.string() + "' -out '" + certificate.string() + "' >/dev/null 2>&1";
        m_made = std::system(command.c_str()) == 0;
        m_context = SSL_CTX_new(TLS_server_method());
        m_made = m_made && m_context != nullptr &&
                 SSL_CTX_use_certificate_file(m_context, certificate.c_str(), SSL_FILETYPE_PEM) == 1 &&
                 SSL_CTX_use_PrivateKey_file(m_context, key.c_str(), SSL_FILETYPE_PEM) == 1;
        m_socket = listen_on_loopback(m_port);
        m_thread = std::thread([this] { serve(); });
    }
    SelfSignedTlsServer(const SelfSignedTlsServer&) = delete;
    SelfSignedTlsServer& operator=(const SelfSignedTlsServer&) = delete;
    ~SelfSignedTlsServer() {
        ::shutdown(m_socket, SHUT_RDWR);
        ::close(m_socket);
        m_thread.join();
        if (m_context != nullptr)
            SSL_CTX_free(m_context);
    }

    // Whether the certificate could be made and loaded.
    bool made() const { return m_made; }
    std::string origin() const { return "https://127.0.0.1:" + std::to_string(m_port); }
    int handshakes() const { return m_handshakes.load(); }

private:
    // One client at a time: a refused certificate ends each connection at its handshake.
    void serve() {
        for (;;) {
            int client = ::accept(m_socket, nullptr, nullptr);
            if (client < 0)
                return;
            timeval limit{5, 0};
            ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            SSL* session = m_context != nullptr ? SSL_new(m_context) : nullptr;
            if (session != nullptr) {
                SSL_set_fd(session, client);
                ++m_handshakes;
                if (SSL_accept(session) == 1) {
                    char buffer[4096];
                    (void)SSL_read(session, buffer, sizeof buffer);
                    const std::string page = "<!doctype html><title>Secure</title><p>Secure</p>";
                    const std::string response = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n"
                                                 "Content-Length: " + std::to_string(page.size()) + "\r\n\r\n" + page;
                    (void)SSL_write(session, response.data(), static_cast<int>(response.size()));
                }
                SSL_free(session);
            }
            ::close(client);
        }
    }

    bool m_made = false;
    SSL_CTX* m_context = nullptr;
    int m_socket = -1;
    int m_port = 0;
    std::atomic<int> m_handshakes{0};
    std::thread m_thread;
};

}  // namespace tovik::testing
