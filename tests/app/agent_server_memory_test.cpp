// The agent server (tovik --mcp), a process that lives on and answers one message after
// another, whose memory runs out from before a request arrives and comes back 0.5 to 5
// seconds later: the request is answered, with its work's reply or a JSON-RPC error whose
// message is the memory sentence, the server goes on, and the next request is answered as
// ever. The failures come from the preloaded allocator (allocation_failure_preload.cpp),
// armed by a signal while the server waits for the request.

#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/agent_server_process.h"
#include "app/tool_store_fixture.h"
#include "support/out_of_memory.h"

namespace tovik::testing {
namespace {

using AgentServerUnderShortage = ToolStore;

TEST_F(AgentServerUnderShortage, ARequestThatArrivesInAShortageIsAnsweredAndTheServerGoesOn) {
    // A server that has ended reads no more: a request sent to it fails rather than ending the test.
    ::signal(SIGPIPE, SIG_IGN);
    {
        auto connection = store();
        ASSERT_NO_FATAL_FAILURE(share_a_question_with_agents(connection, answer_file("app.tovik.desktop")));
    }
    struct Request {
        const char* name;
        std::string line;
        std::string answer_head;  // how the reply of its work begins
    };
    const Request requests[] = {
        {"a ping", R"({"jsonrpc":"2.0","id":2,"method":"ping"})", R"({"id":2,"jsonrpc":"2.0","result":{})"},
        {"the tool list", R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})",
         R"({"id":2,"jsonrpc":"2.0","result":{"tools":[)"},
        {"a question's read",
         R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"read_shared_question","arguments":{"code":")" +
             k_code + "\"}}}",
         R"({"id":2,"jsonrpc":"2.0","result":{"content":[)"},
    };
    const std::string memory_error = std::string(R"({"error":{"code":-32603,"message":")") + k_out_of_memory_text +
                                     R"("},"id":2,"jsonrpc":"2.0"})";
    std::string wrong;
    bool met_shortage = false;
    for (const Request& request : requests)
        for (const int shortage_ms : {500, 2000, 5000}) {
            const std::string row = std::string(request.name) + " in a shortage of " + std::to_string(shortage_ms) + " ms";
            SCOPED_TRACE(row);
            AgentServer server(folders(), {{"TOVIK_FAIL_ON_SIGNAL", "1"},
                                           {"TOVIK_FAIL_AT", "1"},
                                           {"TOVIK_FAIL_FOR_MS", std::to_string(shortage_ms)},
                                           {"LD_PRELOAD", TOVIK_ALLOCATION_FAILURE_PRELOAD}});
            ASSERT_TRUE(server.initialize());
            // The server has answered and waits for the next line: the shortage begins before
            // the request arrives.
            ASSERT_EQ(server.exchange(R"({"jsonrpc":"2.0","id":9,"method":"ping"})"),
                      R"({"id":9,"jsonrpc":"2.0","result":{}})");
            ::kill(server.pid(), SIGUSR2);
            const auto sent = std::chrono::steady_clock::now();
            const std::string answer = server.exchange(request.line);
            met_shortage = met_shortage || answer == memory_error;
            if (answer != memory_error && !answer.starts_with(request.answer_head))
                wrong += row + " answered '" + answer + "'\n";
            // Once memory is back, the next request is answered as ever.
            std::this_thread::sleep_until(sent + std::chrono::milliseconds(shortage_ms + 100));
            const std::string next = server.exchange(request.line);
            if (!next.starts_with(request.answer_head))
                wrong += row + ": the next request answered '" + next + "'\n";
            if (const int ended = server.end(); ended != 0)
                wrong += row + ": the server ended with " + std::to_string(ended) + "\n";
        }
    EXPECT_TRUE(met_shortage) << "no request met the shortage";
    EXPECT_TRUE(wrong.empty()) << wrong;
}

}  // namespace
}  // namespace tovik::testing
