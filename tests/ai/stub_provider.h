#pragma once
// A provider stand-in on the loopback interface for the adapter tests: it records every
// request it receives and answers with the reply the test set, which may also stall
// half-way through the body or never answer at all.

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/loopback_listener.h"

namespace tovik::testing {

// The OpenAI Responses envelope around one structured answer `output`, as the stub replies.
inline std::string responses_reply(const nlohmann::json& output) {
    nlohmann::json response = {
        {"id", "resp_1"},
        {"output", nlohmann::json::array({{{"type", "message"},
                                           {"content", nlohmann::json::array({{{"type", "output_text"},
                                                                               {"text", output.dump()}}})}}})},
        {"usage", {{"input_tokens", 90}, {"output_tokens", 30}, {"cost_usd", 0.0001}}}};
    return response.dump();
}

class StubProvider {
public:
    enum class Mode {
        Answer,       // status, headers and the whole body
        StallBody,    // status, headers and half of the body, then nothing until the stub stops
        CloseEarly,   // status, headers and half of the body, then the connection closes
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
    // From now on each request is answered with what `answer` makes of it, for a test
    // whose one run sends requests of several kinds. Runs on the stub's own threads.
    void reply_by(std::function<Reply(const Request&)> answer);
    std::vector<Request> requests() const;

private:
    void accept_loop();
    void serve(int socket);

    LoopbackListener m_listener;
    std::thread m_acceptor;
    mutable std::mutex m_mutex;
    std::condition_variable m_stopping;
    bool m_stop = false;                 // guarded by m_mutex
    Reply m_reply;                       // guarded by m_mutex
    std::function<Reply(const Request&)> m_answer;  // guarded by m_mutex; wins over m_reply when set
    std::vector<Request> m_requests;     // guarded by m_mutex
    std::vector<std::thread> m_workers;  // guarded by m_mutex
};

}  // namespace tovik::testing
