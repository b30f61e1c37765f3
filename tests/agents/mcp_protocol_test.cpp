// The agent server's protocol: message checks, the handshake's states and the framing of
// lines, driven through handle_mcp_message and run_mcp_server on real descriptors.

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agents/mcp_server.h"
#include "agents/mcp_tools.h"
#include "json/parse.h"
#include "json/writer.h"
#include "store/temp_folder.h"

namespace tovik::agents {
namespace {

using nlohmann::json;

// A complete initialize request with id 1, so its replies can be compared with error_line("1",
// ...). Both name and version stand in clientInfo because a request without the version is refused
// as bad parameters.
const std::string initialize_request =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
    R"("capabilities":{},"clientInfo":{"name":"test","version":"1"}}})";
// It has no id member and so is a notification: the server sends nothing back, and the one visible
// effect is the move from initializing to ready. A test that reads replies must not wait for one
// after sending it.
const std::string initialized_notice = R"({"jsonrpc":"2.0","method":"notifications/initialized"})";

// Feeds `input` to the server through a file and answers its output lines.
std::vector<std::string> serve(const std::string& input) {
    testing::TempFolder folder;
    auto in_path = folder / "in";
    auto out_path = folder / "out";
    // A regular file takes the whole input before the server runs. A pipe with no reader yet would
    // block the write once its buffer filled, and some inputs here are larger than 64 KiB. The
    // write leaves the offset at the end, so the seek back to 0 is needed or the server would see
    // end of input at once.
    int in = ::open(in_path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    EXPECT_EQ(::write(in, input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::lseek(in, 0, SEEK_SET);
    int out = ::open(out_path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    // The call runs on this thread and returns when the server reaches the end of the file, so the
    // output is complete before it is read below.
    auto served = run_mcp_server(in, out);
    EXPECT_TRUE(served.has_value()) << (served ? "" : served.error());
    // Seeking to the end answers the length of the output, which sizes the buffer. The offset then
    // goes back to 0, since the server's writes and this seek share it.
    std::string text(static_cast<std::size_t>(::lseek(out, 0, SEEK_END)), '\0');
    ::lseek(out, 0, SEEK_SET);
    EXPECT_EQ(::read(out, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(in);
    ::close(out);
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Cuts the text at each line feed and leaves the feed out. For "a\nb\n" it yields "a" and "b"
    // and stops with start at 4. Text after the last feed is not added, so the check below has to
    // catch it.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    // start equals the size when the last byte is a line feed, and also when the server wrote
    // nothing, where both are 0.
    EXPECT_EQ(start, text.size()) << "every reply ends with a line feed";
    return lines;
}

// Builds an error reply in the writer's key order: error, id, jsonrpc. The id is pasted as JSON
// text, so "null" and "1" work as they are and a string id would need its own quotes. The message
// is not escaped and must hold no quotes or backslashes.
std::string error_line(const std::string& id, int code, const std::string& message) {
    return R"({"error":{"code":)" + std::to_string(code) + R"(,"message":")" + message + R"("},"id":)" + id +
           R"(,"jsonrpc":"2.0"})";
}

// Eight input lines give eight replies, so the positions in the two lists correspond. The empty
// line and the line of blanks count as lines too and get a parse error instead of being skipped.
TEST(McpFraming, LinesAreAnsweredInOrderAndBadLinesDoNotStopTheServer) {
    // The pad member means nothing to ping; it is there to bring a valid request to a chosen
    // length.
    std::string exact = R"({"jsonrpc":"2.0","id":"x","method":"ping","pad":")";
    // The size is read before anything is appended, and the 2 leaves room for the closing quote
    // and brace, so the finished request is exactly as long as the limit.
    exact += std::string(max_mcp_line_bytes - exact.size() - 2, 'a') + "\"}";
    ASSERT_EQ(exact.size(), max_mcp_line_bytes);
    // The limit does not count the line feed: the exact line is answered, and one byte more is
    // refused. That longer line is also bad JSON, yet the size error is expected, so length is
    // judged before parsing. The carriage return after the id -7 request is JSON whitespace, and
    // the last request arrives without a line feed.
    std::string input = "\n   \n{} {}\n[1]x\n" + exact + "\n" + exact + "a\n" +
                        R"({"jsonrpc":"2.0","id":-7,"method":"ping"})" + "\r\n" +
                        R"({"jsonrpc":"2.0","id":"","method":"ping"})";
    auto lines = serve(input);
    std::vector<std::string> expected = {
        error_line("null", -32700, "Invalid JSON."),
        error_line("null", -32700, "Invalid JSON."),
        error_line("null", -32700, "Invalid JSON."),
        error_line("null", -32700, "Invalid JSON."),
        R"({"id":"x","jsonrpc":"2.0","result":{}})",
        error_line("null", -32600, "Request exceeds 64 KiB."),
        R"({"id":-7,"jsonrpc":"2.0","result":{}})",
        R"({"id":"","jsonrpc":"2.0","result":{}})",
    };
    // Comparing whole lists checks the count and the order as well as the texts, so a dropped or
    // doubled reply fails too.
    EXPECT_EQ(lines, expected);
}

TEST(McpFraming, AnOverLongLastLineWithoutFeedIsStillAnsweredAndAnEndAfterAFeedAnswersNothing) {
    // The input is ten bytes over the limit and ends without a feed. One size error is expected,
    // not a second reply for the bytes past the limit.
    EXPECT_EQ(serve(std::string(max_mcp_line_bytes + 10, ' ')),
              std::vector<std::string>{error_line("null", -32600, "Request exceeds 64 KiB.")});
    // The feed closes the request's line. If the empty rest after it were taken as another line, a
    // second reply saying "Invalid JSON." would follow.
    EXPECT_EQ(serve(R"({"jsonrpc":"2.0","id":2,"method":"ping"})" "\n"),
              std::vector<std::string>{R"({"id":2,"jsonrpc":"2.0","result":{}})"});
    // No input at all is not an empty line: the server ends without writing.
    EXPECT_TRUE(serve("").empty());
}

TEST(McpFraming, NestingDeeperThan127LevelsIsNotJson) {
    // The enclosing object is itself one level, so levels - 1 arrays go inside it: nested(127) is
    // one object around 126 arrays. levels must be at least 1, as the count passed to std::string
    // would otherwise wrap around.
    auto nested = [](int levels) {
        return R"({"jsonrpc":"2.0","id":1,"method":"ping","params":)" + std::string(levels - 1, '[') +
               std::string(levels - 1, ']') + "}";
    };
    // The deepest line that fits the line limit, and one nested 100,000 deep beyond it,
    // are refused like any other; the server answers the next line.
    auto lines = serve(nested(127) + "\n" + nested(128) + "\n" + nested(32000) + "\n" + nested(100000) + "\n" +
                       nested(127) + "\n");
    // Stops the test here if a reply is missing, since the lines below index up to 4.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], R"({"id":1,"jsonrpc":"2.0","result":{}})");
    // One level more than the accepted line before it, which places the limit between 127 and 128.
    EXPECT_EQ(lines[1], error_line("null", -32700, "Invalid JSON."));
    EXPECT_EQ(lines[2], error_line("null", -32700, "Invalid JSON."));
    // This line has about 200,000 bytes, so the size check refuses it before its depth can matter.
    // The line with 32,000 levels has 64,048 bytes, fits, and is refused by the parser instead.
    EXPECT_EQ(lines[3], error_line("null", -32600, "Request exceeds 64 KiB."));
    EXPECT_EQ(lines[4], lines[0]);
}

// The read end of the output pipe is closed before the server starts, so its first write fails.
// The server must then return an error instead of reading on.
TEST(McpFraming, AClosedOutputEndsTheServerWithAnError) {
    int in_pipe[2];
    int out_pipe[2];
    ASSERT_EQ(::pipe(in_pipe), 0);
    ASSERT_EQ(::pipe(out_pipe), 0);
    ::close(out_pipe[0]);
    std::string line = R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\n";
    // The request is short enough for the pipe's buffer, so writing it before the server reads
    // does not block. The write end is closed afterwards so that the server would meet end of
    // input if it went on after the failed write.
    ASSERT_EQ(::write(in_pipe[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
    ::close(in_pipe[1]);
    // Writing to a pipe without a reader raises SIGPIPE, whose default action would end the whole
    // test process. Ignored, it leaves the write failing with an error the server can report. The
    // earlier handler is put back right after the call.
    auto ignored = std::signal(SIGPIPE, SIG_IGN);
    auto served = run_mcp_server(in_pipe[0], out_pipe[1]);
    std::signal(SIGPIPE, ignored);
    ASSERT_FALSE(served.has_value());
    // Just the start is compared, because the rest of the message may differ with the system's
    // error text.
    EXPECT_TRUE(served.error().starts_with("Could not write to standard output")) << served.error();
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
}

// The char pointers own nothing. Those taken with c_str() point into strings of the test, which
// must outlive the table.
struct MessageCase {
    const char* name;
    McpConnectionState state;
    const char* message;
    const char* reply;  // nullptr: no reply
    // The state expected after the message; it equals the starting state wherever the message is
    // refused or changes nothing.
    McpConnectionState after;
};

// Each row gives a starting state, one message, the reply and the state afterwards, so rows do not
// depend on one another. The same request can be answered differently by state: a second
// initialize gets "Initialize the client first." while initializing and "Method not found." once
// ready.
TEST(McpMessages, EachStateAnswersAsTheHandshakeAllows) {
    using enum McpConnectionState;
    // Ends just before the version's value, so that a version and the rest of the parameters can
    // be joined on.
    const std::string init_with = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":)";
    const std::string client = R"(,"capabilities":{},"clientInfo":{"name":"c","version":"1"}}})";
    const std::string asks_old = init_with + R"("2024-11-05")" + client;
    const std::string asks_new = init_with + R"("2025-11-25")" + client;
    // Lacks just the client's version; the other parameters are complete, so the refusal can have
    // no other cause.
    const std::string no_version =
        init_with + R"("2025-06-18","capabilities":{},"clientInfo":{"name":"c"}}})";
    // The expected text has its keys in alphabetical order at each level, since nlohmann's json
    // sorts object keys and replies are compared as text.
    const std::string init_result_head = R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},)";
    const std::string server_info = R"(,"serverInfo":{"name":"tovik","version":"0.1.0"}}})";
    const std::string answered_0618 = init_result_head + R"("protocolVersion":"2025-06-18")" + server_info;
    const std::string answered_1125 = init_result_head + R"("protocolVersion":"2025-11-25")" + server_info;
    const std::string invalid = error_line("null", -32600, "Invalid JSON-RPC request.");
    const std::string first = error_line("1", -32002, "Initialize the client first.");
    const std::string not_found = error_line("1", -32601, "Method not found.");
    const std::string list = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})";
    const std::string bad_params = error_line("1", -32602, "Invalid initialization parameters.");
    const std::string unknown_tool = error_line("1", -32602, "Unknown Tovik tool.");
    const std::string initialized_request = R"({"jsonrpc":"2.0","id":1,"method":"notifications/initialized"})";

    // An id must be an integer or a string. 1.0 and 1e2 are refused although their values are
    // whole, because they are written as floating-point numbers; null, true and an object are
    // refused too. The largest unsigned 64-bit id must come back digit for digit. Ping answers in
    // the uninitialized state and ignores params of a wrong type.
    const std::vector<MessageCase> cases = {
        {"initialize asks 2025-06-18", uninitialized, initialize_request.c_str(), answered_0618.c_str(), initializing},
        {"an older version is answered with the newest", uninitialized, asks_old.c_str(), answered_1125.c_str(),
         initializing},
        {"2025-11-25", uninitialized, asks_new.c_str(), answered_1125.c_str(), initializing},
        {"clientInfo without version", uninitialized, no_version.c_str(),
         bad_params.c_str(), uninitialized},
        {"ping before initialize", uninitialized, R"({"jsonrpc":"2.0","id":1,"method":"ping","params":7})",
         R"({"id":1,"jsonrpc":"2.0","result":{}})", uninitialized},
        {"tools/list before initialize", uninitialized, list.c_str(), first.c_str(), uninitialized},
        {"tools/list while initializing", initializing, list.c_str(), first.c_str(), initializing},
        {"initialized notice before initialize", uninitialized, initialized_notice.c_str(), nullptr, uninitialized},
        {"initialized notice", initializing, initialized_notice.c_str(), nullptr, ready},
        {"initialized as a request while initializing", initializing, initialized_request.c_str(), first.c_str(),
         initializing},
        {"initialized as a request once ready", ready, initialized_request.c_str(), not_found.c_str(), ready},
        {"second initialize while initializing", initializing, initialize_request.c_str(), first.c_str(),
         initializing},
        {"second initialize once ready", ready, initialize_request.c_str(), not_found.c_str(), ready},
        {"unknown method once ready", ready, R"({"jsonrpc":"2.0","id":1,"method":"resources/list"})",
         not_found.c_str(), ready},
        {"unknown notification", ready, R"({"jsonrpc":"2.0","method":"whatever"})", nullptr, ready},
        {"batch", ready, R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", invalid.c_str(), ready},
        {"bare number", ready, "5", invalid.c_str(), ready},
        {"notification without jsonrpc", ready, R"({"method":"notifications/initialized"})", invalid.c_str(), ready},
        {"jsonrpc 2", ready, R"({"jsonrpc":2,"id":1,"method":"ping"})", invalid.c_str(), ready},
        {"method not a string", ready, R"({"jsonrpc":"2.0","id":1,"method":1})", invalid.c_str(), ready},
        {"id null", ready, R"({"jsonrpc":"2.0","id":null,"method":"ping"})", invalid.c_str(), ready},
        {"id 1.5", ready, R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})", invalid.c_str(), ready},
        {"id 1.0", ready, R"({"jsonrpc":"2.0","id":1.0,"method":"ping"})", invalid.c_str(), ready},
        {"id 1e2", ready, R"({"jsonrpc":"2.0","id":1e2,"method":"ping"})", invalid.c_str(), ready},
        {"id true", ready, R"({"jsonrpc":"2.0","id":true,"method":"ping"})", invalid.c_str(), ready},
        {"id object", ready, R"({"jsonrpc":"2.0","id":{},"method":"ping"})", invalid.c_str(), ready},
        {"largest unsigned id", ready, R"({"jsonrpc":"2.0","id":18446744073709551615,"method":"ping"})",
         R"({"id":18446744073709551615,"jsonrpc":"2.0","result":{}})", ready},
        {"tool name in other case", ready,
         R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"Draft_page_reader"}})",
         unknown_tool.c_str(), ready},
        {"tools/call without params", ready, R"({"jsonrpc":"2.0","id":1,"method":"tools/call"})",
         unknown_tool.c_str(), ready},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The handler changes the state through a reference, so it gets a copy and the row keeps
        // its starting state for the second run below.
        McpConnectionState state = c.state;
        auto reply = handle_mcp_message(MUST(tovik::json::parse(c.message)), state);
        if (c.reply) {
            ASSERT_TRUE(reply.has_value());
            EXPECT_EQ(tovik::json::to_text(*reply), c.reply);
        } else {
            EXPECT_FALSE(reply.has_value());
        }
        EXPECT_EQ(state, c.after);
        // The line the server writes is the same reply.
        McpConnectionState line_state = c.state;
        // Starts again from the row's state. With the state left by the first call, an accepted
        // initialize would now be refused as a second one and the two replies would differ.
        auto line = reply_line_for_mcp_message(MUST(tovik::json::parse(c.message)), line_state);
        EXPECT_EQ(line.has_value(), reply.has_value());
        if (line && reply) {
            EXPECT_EQ(*line, tovik::json::to_text(*reply));
        }
        EXPECT_EQ(line_state, c.after);
    }
}

// The catalogue's line is written from text kept since the first request; it must read as
// the reply object would, whatever the request's id.
TEST(McpMessages, TheKeptCatalogueLineIsTheCatalogueReply) {
    // The id is the part of the line that changes between requests, so the cases include one that
    // needs escapes and one beyond the signed 64-bit range.
    for (const char* id : {"1", "-7", R"("a \"quoted\" id")", "18446744073709551615"}) {
        SCOPED_TRACE(id);
        const std::string request = std::string(R"({"jsonrpc":"2.0","id":)") + id + R"(,"method":"tools/list"})";
        // The second round asks for a line when the text has already been kept, so both a first
        // and a repeated request are compared.
        for (int round = 0; round < 2; ++round) {
            McpConnectionState state = McpConnectionState::ready;
            auto reply = handle_mcp_message(MUST(tovik::json::parse(request)), state);
            auto line = reply_line_for_mcp_message(MUST(tovik::json::parse(request)), state);
            ASSERT_TRUE(reply && line);
            EXPECT_EQ(*line, tovik::json::to_text(*reply));
            // Compares with the catalogue itself as well, since the line and the object could
            // agree with each other and both be wrong.
            EXPECT_EQ(tovik::json::to_text((*reply)["result"]), tovik::json::to_text(mcp_tool_catalogue()));
        }
    }
}

// The refused initialize leaves the server uninitialized, so the corrected one is still a first
// initialize. Four messages give three replies because the notice is silent, which puts the tool
// list at index 2.
TEST(McpMessages, ACorrectedInitializeSucceedsAfterARefusedOne) {
    auto lines = serve(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})" "\n" + initialize_request +
                       "\n" + initialized_notice + "\n" + R"({"jsonrpc":"2.0","id":3,"method":"tools/list"})" + "\n");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], error_line("1", -32602, "Invalid initialization parameters."));
    EXPECT_TRUE(lines[1].find("\"protocolVersion\":\"2025-06-18\"") != std::string::npos);
    auto tools = MUST(tovik::json::parse(lines[2]))["result"]["tools"];
    std::vector<std::string> names;
    for (const auto& tool : tools)
        names.push_back(tool["name"]);
    // The names are compared in order, so moving a tool within the catalogue fails this test as
    // well.
    EXPECT_EQ(names, (std::vector<std::string>{"draft_page_reader", "draft_list_workflow", "read_shared_question",
                                               "suggest_question_answer", "next_matching_question"}));
}

}  // namespace
}  // namespace tovik::agents
