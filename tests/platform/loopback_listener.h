#pragma once
// The loopback HTTP plumbing that the tests' stand-in servers share: a listener on
// 127.0.0.1 at a port the system picks, the reading of one request from a connection,
// and the head of an answer that closes it. Each stand-in keeps its own replies, threads
// and transport (plain or TLS); only these steps are the same for all of them.

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovik::testing {

class LoopbackListener {
public:
    // Listens on 127.0.0.1 at a free port with a backlog of 64.
    LoopbackListener();
    // Closes the listening socket; connections already accepted belong to their callers.
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    int port() const { return m_port; }

    // Waits up to `wait` for a connection and answers its socket, which the caller closes,
    // or -1 when none came (the caller then checks whether it should stop). Any thread.
    int accept_within(std::chrono::milliseconds wait) const;

private:
    int m_socket = -1;
    int m_port = 0;
};

struct HttpRequest {
    std::string method;
    std::string target;                          // path and query as sent
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

// Appends the bytes that came next on a connection to `data`; false when the connection
// ended or failed.
using ReceiveMore = std::function<bool(std::string& data)>;

// Reads one request: the head up to its blank line, then Content-Length bytes of body.
// False when the connection ended before the whole request came.
bool read_http_request(const ReceiveMore& receive_more, HttpRequest& request);

// ReceiveMore over a plain socket (recv of up to 4 KiB).
ReceiveMore receive_from_socket(int socket);

// "HTTP/1.1 <status> <reason>", Content-Length, "Connection: close" and `headers`, then
// the blank line that ends the head.
std::string http_answer_head(int status, std::string_view reason, std::size_t body_size,
                             const std::vector<std::pair<std::string, std::string>>& headers);

}  // namespace tovik::testing
