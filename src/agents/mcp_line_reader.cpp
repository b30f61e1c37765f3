#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "agents/mcp_server.h"
#include "agents/question_read_connection.h"
#include "json/parse.h"
#include "json/writer.h"
#include "support/out_of_memory.h"

namespace tovik::agents {

namespace {

std::string io_failure(const char* what) {
    std::string text = what;
    text.append(": ").append(std::strerror(errno));
    return text;
}

// Writes `text` and its line feed in one call, allocating nothing: a reply to a request
// whose memory ran out is written while memory may still be short.
Result<> write_line(int output, std::string_view text) {
    char feed = '\n';
    iovec parts[2] = {{const_cast<char*>(text.data()), text.size()}, {&feed, 1}};
    int count = 2;
    iovec* next = parts;
    while (count > 0) {
        const ssize_t written = ::writev(output, next, count);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return fail(io_failure("Could not write to standard output"));
        }
        auto left = static_cast<std::size_t>(written);
        while (count > 0 && left >= next->iov_len) {
            left -= next->iov_len;
            ++next;
            --count;
        }
        if (count > 0) {
            next->iov_base = static_cast<char*>(next->iov_base) + left;
            next->iov_len -= left;
        }
    }
    return {};
}

std::optional<std::string> reply_to_line(std::string_view line, bool over_long,
                                         McpConnectionState& state, QuestionReadConnection& reads) {
    if (over_long)
        return tovik::json::to_text(make_jsonrpc_error(nullptr, -32600, "Request exceeds 64 KiB."));
    auto message = tovik::json::parse(line);
    if (!message)
        return tovik::json::to_text(make_jsonrpc_error(nullptr, -32700, "Invalid JSON."));
    return reply_line_for_mcp_message(*message, state, &reads);
}

// The reply to a message whose work ran out of memory, which let go of what it held on the
// way out: the sentence, as the reply to the message's id when it can be read again.
std::string out_of_memory_reply(std::string_view line) {
    nlohmann::json id = nullptr;
    if (auto message = tovik::json::parse(line); message && message->is_object() && message->contains("id"))
        id = (*message)["id"];
    return tovik::json::to_text(make_jsonrpc_error(id, -32603, k_out_of_memory_text));
}

// How long a reply to a message met by a shortage waits for the memory to write it, and how
// often it tries again. A shortage of a few seconds (another program's peak) is answered to
// the message's own id; one that lasts longer is answered by memory_reply_without_id.
constexpr auto k_memory_reply_patience = std::chrono::seconds(30);
constexpr auto k_memory_reply_pause = std::chrono::milliseconds(50);

// The memory sentence as a reply to no id, written at the server's start, so that a
// shortage that lasts is still answered, and the server goes on, without allocating.
const std::string& memory_reply_without_id() {
    static const std::string reply = tovik::json::to_text(make_jsonrpc_error(nullptr, -32603, k_out_of_memory_text));
    return reply;
}

// Writes the reply to `line`, whose work ran out of memory: to its id once there is memory
// to read the line again, or without it once the shortage has outlasted the patience.
Result<> write_out_of_memory_reply(int output, std::string_view line) {
    const auto give_up_at = std::chrono::steady_clock::now() + k_memory_reply_patience;
    for (;;) {
        try {
            return write_line(output, out_of_memory_reply(line));
        } catch (const std::bad_alloc&) {
        }
        if (std::chrono::steady_clock::now() >= give_up_at)
            return write_line(output, memory_reply_without_id());
        std::this_thread::sleep_for(k_memory_reply_pause);
    }
}

// How long the server keeps its read connection while no message arrives. An agent's
// calls come in bursts; between bursts nothing may hold the store open, because a restore
// at the desktop's next start sets the store file aside, and a connection kept through a
// quiet agent would hold the set-aside file open for as long as the agent stays quiet.
constexpr int k_idle_release_ms = 1000;

// True when `input` has something to read (or has ended or failed, which the read then
// tells) within `timeout_ms`; false when the time passed with nothing to read.
bool input_arrives(int input, int timeout_ms) {
    pollfd waiting{input, POLLIN, 0};
    for (;;) {
        int ready = ::poll(&waiting, 1, timeout_ms);
        if (ready >= 0)
            return ready > 0;
        if (errno != EINTR)
            return true;
    }
}

}  // namespace

Result<> run_mcp_server(int input, int output) {
    McpConnectionState state = McpConnectionState::uninitialized;
    // The question tools keep one read-only and one read-write connection from call to
    // call: opening the store parses its whole schema, which made up nearly all of such a
    // call. They are safe to keep because every call is its own transaction, ended before
    // the reply is written (so between calls they hold no lock and the next call sees what
    // others have committed), they are only used under the agent-side lock, and they are
    // opened again when a restore has put another file in the store's place. They are
    // closed once the server has waited a second for the next message.
    QuestionReadConnection reads;
    std::string line;
    line.reserve(max_mcp_line_bytes);
    bool over_long = false;
    bool gathering = false;  // some bytes of the current line were read
    std::string chunk(max_mcp_line_bytes, '\0');

    (void)memory_reply_without_id();

    // A line is kept in `line`, whose room is reserved, so that a line that arrives while
    // memory is short is read whole and answered.
    auto finish_line = [&]() -> Result<> {
        std::optional<std::string> reply;
        bool out_of_memory = false;
        try {
            reply = reply_to_line(line, over_long, state, reads);
        } catch (const std::bad_alloc&) {
            out_of_memory = true;
        }
        Result<> written = out_of_memory ? write_out_of_memory_reply(output, line)
                           : reply        ? write_line(output, *reply)
                                          : Result<>();
        line.clear();
        over_long = false;
        gathering = false;
        return written;
    };

    for (;;) {
        if (reads.holds_connection() && !input_arrives(input, k_idle_release_ms)) {
            reads.release();
            continue;
        }
        ssize_t count = ::read(input, chunk.data(), chunk.size());
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return fail(io_failure("Could not read standard input"));
        }
        if (count == 0) {
            if (gathering)
                TRY(finish_line());
            return {};
        }
        std::string_view available(chunk.data(), static_cast<std::size_t>(count));
        while (!available.empty()) {
            std::size_t feed = available.find('\n');
            std::string_view piece = available.substr(0, feed);
            gathering = true;
            if (!over_long) {
                if (line.size() + piece.size() > max_mcp_line_bytes)
                    over_long = true;
                else
                    line.append(piece);
            }
            if (feed == std::string_view::npos)
                break;
            available.remove_prefix(feed + 1);
            TRY(finish_line());
        }
    }
}

int serve_agent_connection() {
    auto served = run_mcp_server(STDIN_FILENO, STDOUT_FILENO);
    if (served)
        return 0;
    std::fprintf(stderr, "Tovik agent connection ended: %s\n", served.error().c_str());
    return 1;
}

}  // namespace tovik::agents
