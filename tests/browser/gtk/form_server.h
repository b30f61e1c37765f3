#pragma once
// A small website on the loopback interface for the tests of website actions: it serves
// fixed pages, answers every form it is sent with a thank-you page, keeps each request with
// its body (what a form posted), and can go down (its port then refuses connections) and come
// back on the same port, as a website that restarts does.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tovik::testing {

struct ReceivedRequest {
    std::string method;
    std::string path;  // with its query
    std::string body;
};

class FormServer {
public:
    // `pages`: "/path" (the query left off) to the HTML answered to a GET of it; any other
    // GET is answered 404; a query's "answer_after={milliseconds}" holds any answer that long.
    // A POST is answered with the page of "POST /path", when there is one (a form's second
    // page), else with a thank-you page. Pages are sent
    // without `Cache-Control: no-store`, so that the browser may keep them for Back.
    explicit FormServer(std::map<std::string, std::string> pages, int port = 0) : m_pages(std::move(pages)) {
        m_port = port;
        listen_again();
    }
    FormServer(const FormServer&) = delete;
    FormServer& operator=(const FormServer&) = delete;
    ~FormServer() { go_down(); }

    std::string origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    int port() const { return m_port; }

    std::vector<ReceivedRequest> requests() const {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    // The bodies of the POSTs so far, in order.
    std::vector<std::string> posted() const {
        std::vector<std::string> bodies;
        for (const ReceivedRequest& request : requests())
            if (request.method == "POST")
                bodies.push_back(request.body);
        return bodies;
    }
    // How many GETs of `path` (the query left off) came.
    int gets_of(const std::string& path) const {
        int count = 0;
        for (const ReceivedRequest& request : requests())
            if (request.method == "GET" && request.path.substr(0, request.path.find('?')) == path)
                ++count;
        return count;
    }

    // Stops listening: connections to the port are refused from now on.
    void go_down() {
        if (m_socket < 0)
            return;
        ::shutdown(m_socket, SHUT_RDWR);
        ::close(m_socket);
        m_socket = -1;
        m_thread.join();
    }
    // Listens on the same port again.
    void come_back() {
        if (m_socket < 0)
            listen_again();
    }

private:
    void listen_again() {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        int reuse = 1;
        ::setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(m_port));
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_socket, 16);
        socklen_t size = sizeof address;
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &size);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this, listening = m_socket] { serve(listening); });
    }

    // Each connection is answered on a thread of its own: a web engine opens connections
    // ahead of its requests, and one left unused must not hold up the next request. Every
    // answer closes its connection.
    void serve(int listening) {
        std::vector<std::thread> answering;
        for (;;) {
            int client = ::accept(listening, nullptr, nullptr);
            if (client < 0)
                break;
            {
                std::lock_guard lock(m_mutex);
                m_open_clients.push_back(client);
            }
            answering.emplace_back([this, client] {
                answer(client);
                std::lock_guard lock(m_mutex);
                std::erase(m_open_clients, client);
                ::close(client);
            });
        }
        {
            std::lock_guard lock(m_mutex);
            for (int client : m_open_clients)
                ::shutdown(client, SHUT_RDWR);
        }
        for (std::thread& thread : answering)
            thread.join();
    }

    void answer(int client) {
        std::string request;
        char buffer[4096];
        std::size_t head_end = std::string::npos;
        while ((head_end = request.find("\r\n\r\n")) == std::string::npos) {
            ssize_t got = ::read(client, buffer, sizeof buffer);
            if (got <= 0)
                return;
            request.append(buffer, static_cast<std::size_t>(got));
        }
        std::size_t length = 0;
        for (const char* name : {"Content-Length: ", "content-length: "})
            if (auto at = request.find(name); at != std::string::npos && at < head_end)
                length = std::stoul(request.substr(at + std::char_traits<char>::length(name)));
        while (request.size() < head_end + 4 + length) {
            ssize_t got = ::read(client, buffer, sizeof buffer);
            if (got <= 0)
                break;
            request.append(buffer, static_cast<std::size_t>(got));
        }
        const std::string line = request.substr(0, request.find("\r\n"));
        ReceivedRequest received;
        received.method = line.substr(0, line.find(' '));
        received.path = line.substr(line.find(' ') + 1, line.rfind(' ') - line.find(' ') - 1);
        received.body = request.substr(head_end + 4);
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(received);
        }
        // "?answer_after=1500" (anywhere in the query) holds the answer that many milliseconds.
        if (auto at = received.path.find("answer_after="); at != std::string::npos)
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(received.path.c_str() + at + 13)));
        std::string status = "200 OK";
        std::string body = "<!doctype html><title>Thanks</title><p class=\"note\">Thanks</p>";
        if (auto posted = m_pages.find("POST " + received.path.substr(0, received.path.find('?')));
            received.method == "POST" && posted != m_pages.end())
            body = posted->second;
        if (received.method == "GET") {
            auto found = m_pages.find(received.path.substr(0, received.path.find('?')));
            if (found != m_pages.end())
                body = found->second;
            else {
                status = "404 Not Found";
                body = "<!doctype html><title>Missing</title>";
            }
        }
        const std::string response = "HTTP/1.1 " + status + "\r\nContent-Type: text/html; charset=utf-8\r\n" +
                                     "Connection: close\r\nContent-Length: " + std::to_string(body.size()) +
                                     "\r\n\r\n" + body;
        // A browser that went while its answer was held (a killed page or program) has closed
        // the connection: the answer is dropped without the signal that would end this program.
        ssize_t ignored = ::send(client, response.data(), response.size(), MSG_NOSIGNAL);
        (void)ignored;
    }

    std::map<std::string, std::string> m_pages;
    int m_port = 0;
    int m_socket = -1;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<ReceivedRequest> m_requests;  // guarded by m_mutex
    std::vector<int> m_open_clients;          // guarded by m_mutex
};

}  // namespace tovik::testing
