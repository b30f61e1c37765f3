#pragma once
// Loopback websites in the states a watched website can be in, beside the HTTP server of
// local_http_server.h, for the pane tests: a TLS server whose certificate is self-signed
// (made with openssl when the server starts), and a port on which nothing listens.

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <openssl/ssl.h>

#include "platform/closed_loopback_port.h"
#include "platform/gtk/local_http_server.h"

namespace tovik::testing {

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
    std::thread m_thread;
};

}  // namespace tovik::testing
