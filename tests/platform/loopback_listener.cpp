/*
 * Carries one HTTP exchange for a test server: a connection is taken from the listening socket,
 * one request is parsed from it, and the head of a reply is built as text. The parser gets its
 * bytes only through the callback it is handed, so the same parsing serves any transport;
 * `receive_from_socket` makes that callback for a plain socket.
 */
#include "platform/loopback_listener.h"

#include <algorithm>
#include <cctype>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tovik::testing {

LoopbackListener::LoopbackListener() {
    m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(m_socket, 64);
    // Binding to port 0 leaves the choice to the system, so the number can be asked for only after
    // the bind.
    socklen_t size = sizeof address;
    ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &size);
    m_port = ntohs(address.sin_port);
}

LoopbackListener::~LoopbackListener() { ::close(m_socket); }

int LoopbackListener::accept_within(std::chrono::milliseconds wait) const {
    pollfd waiting{m_socket, POLLIN, 0};
    // A timeout (0) and a failed poll (-1) both answer -1. Polling first keeps the accept from
    // blocking when nobody connects.
    if (::poll(&waiting, 1, static_cast<int>(wait.count())) <= 0)
        return -1;
    return ::accept(m_socket, nullptr, nullptr);
}

bool read_http_request(const ReceiveMore& receive_more, HttpRequest& request) {
    std::string data;
    std::size_t head_end;
    // The whole text is searched again after each read, so a blank line split between two reads is
    // still found.
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos)
        if (!receive_more(data))
            return false;
    std::string head = data.substr(0, head_end);
    std::size_t line_end = head.find("\r\n");
    std::string first = head.substr(0, line_end);
    // For "GET /a?b HTTP/1.1" the first space is at 3, so the target starts at 4 and ends before
    // the space at 8.
    std::size_t target_start = first.find(' ') + 1;
    request.method = first.substr(0, target_start - 1);
    request.target = first.substr(target_start, first.find(' ', target_start) - target_start);
    // `line_end` is the break before the line about to be read. The head was cut before its final
    // break, so the last line finds no next one and ends the loop.
    while (line_end != std::string::npos && line_end < head.size()) {
        std::size_t next = head.find("\r\n", line_end + 2);
        std::string line = head.substr(line_end + 2, next == std::string::npos ? std::string::npos : next - line_end - 2);
        if (auto colon = line.find(':'); colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            std::ranges::transform(name, name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            // A header sent twice keeps its last value.
            request.headers[name] = value;
        }
        line_end = next;
    }
    std::size_t length = 0;
    if (auto found = request.headers.find("content-length"); found != request.headers.end())
        length = std::stoul(found->second);
    // The reads for the head may already have brought part of the body; the 4 skips the blank
    // line's "\r\n\r\n".
    request.body = data.substr(head_end + 4);
    while (request.body.size() < length)
        if (!receive_more(request.body))
            return false;
    return true;
}

ReceiveMore receive_from_socket(int socket) {
    return [socket](std::string& data) {
        char buffer[4096];
        ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
        if (got <= 0)
            return false;
        data.append(buffer, static_cast<std::size_t>(got));
        return true;
    };
}

std::string http_answer_head(int status, std::string_view reason, std::size_t body_size,
                             const std::vector<std::pair<std::string, std::string>>& headers) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) +
                       "\r\nContent-Length: " + std::to_string(body_size) + "\r\nConnection: close\r\n";
    for (const auto& [name, value] : headers)
        head.append(name).append(": ").append(value).append("\r\n");
    head.append("\r\n");
    return head;
}

}  // namespace tovik::testing
