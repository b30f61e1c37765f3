#pragma once
// A provider stand-in on the loopback interface for the adapter tests: it records every
// request it receives and answers with the reply the test set, which may also stall
// half-way through the body or never answer at all.

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tovik::testing {

class StubProvider {
public:
    enum class Mode {
        Answer,       // status, headers and the whole body
        StallBody,    // status, headers and half of the body, then nothing until the stub stops
        NeverAnswer,  // reads the request and then says nothing
    };
    struct Reply {
        int status = 200;
        std::string body;
        Mode mode = Mode::Answer;
        std::vector<std::pair<std::string, std::string>> headers;
    };
    struct Request {
        std::string method;
        std::string path;
        std::map<std::string, std::string> headers;  // names in lower case
        std::string body;
    };

    StubProvider();
    ~StubProvider();
    StubProvider(const StubProvider&) = delete;
    StubProvider& operator=(const StubProvider&) = delete;

    // "http://127.0.0.1:<port>/v1".
    std::string base_address() const;
    // The reply to every request from now on.
    void reply(Reply reply);
    std::vector<Request> requests() const;

private:
    void accept_loop();
    void serve(int socket);

    int m_listener = -1;
    int m_port = 0;
    std::thread m_acceptor;
    mutable std::mutex m_mutex;
    std::condition_variable m_stopping;
    bool m_stop = false;                 // guarded by m_mutex
    Reply m_reply;                       // guarded by m_mutex
    std::vector<Request> m_requests;     // guarded by m_mutex
    std::vector<std::thread> m_workers;  // guarded by m_mutex
};

}  // namespace tovik::testing
