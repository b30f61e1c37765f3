#pragma once
// The agent server (tovik --mcp) as an agent starts it, on the data and state folders given,
// and a question shared with it: for tests that speak to it from outside, one line at a time.

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "agents/question_sharing.h"
#include "app/invoke_process.h"
#include "store/sqlite/database.h"

namespace tovik::testing {

// A code of the sharing code's form, whose hash the test stores as a grant of question q1.
inline const std::string k_code(43, 'S');

// The agent server as an agent starts it, spoken to through pipes, one line at a time.
class AgentServer {
public:
    // `environment`: settings of the server's own besides the folders (a preloaded allocator's).
    explicit AgentServer(const InvokeFolders& folders,
                         const std::vector<std::pair<std::string, std::string>>& environment = {}) {
        int to_server[2];
        int from_server[2];
        if (::pipe(to_server) != 0 || ::pipe(from_server) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::setenv("XDG_DATA_HOME", folders.data_home.c_str(), 1);
            ::setenv("XDG_STATE_HOME", folders.state_home.c_str(), 1);
            for (const auto& [name, value] : environment)
                ::setenv(name.c_str(), value.c_str(), 1);
            ::dup2(to_server[0], STDIN_FILENO);
            ::dup2(from_server[1], STDOUT_FILENO);
            for (int fd : {to_server[0], to_server[1], from_server[0], from_server[1]})
                ::close(fd);
            ::execl(TOVIK_PROGRAM, TOVIK_PROGRAM, "--mcp", nullptr);
            ::_exit(127);
        }
        ::close(to_server[0]);
        ::close(from_server[1]);
        m_input = to_server[1];
        m_output = from_server[0];
    }
    AgentServer(const AgentServer&) = delete;
    AgentServer& operator=(const AgentServer&) = delete;
    ~AgentServer() {
        if (m_input >= 0)
            ::close(m_input);
        if (m_output >= 0)
            ::close(m_output);
        if (m_pid > 0)
            (void)wait_for_exit(m_pid);
    }

    // Sends `line` and answers the server's next line ("" when it ended or gave none
    // within a generous bound, which only keeps a broken server from holding the test).
    std::string exchange(const std::string& line) {
        std::string sent = line + "\n";
        if (::write(m_input, sent.data(), sent.size()) != static_cast<ssize_t>(sent.size()))
            return "";
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < until) {
            auto feed = m_buffer.find('\n');
            if (feed != std::string::npos) {
                std::string answer = m_buffer.substr(0, feed);
                m_buffer.erase(0, feed + 1);
                return answer;
            }
            pollfd ready{m_output, POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0)
                continue;
            char bytes[4096];
            ssize_t read = ::read(m_output, bytes, sizeof bytes);
            if (read <= 0)
                return "";
            m_buffer.append(bytes, static_cast<std::size_t>(read));
        }
        return "";
    }

    pid_t pid() const { return m_pid; }

    // Closes the server's input, which ends it, and answers how it ended: its exit status,
    // or 128 and the signal that ended it.
    int end() {
        ::close(m_input);
        m_input = -1;
        const pid_t pid = std::exchange(m_pid, -1);
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid)
            return -1;
        return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    }

    // The handshake an agent makes before its first tool call.
    bool initialize() {
        std::string answer = exchange(
            R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
            R"("capabilities":{},"clientInfo":{"name":"agent","version":"1"}}})");
        std::string sent = "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n";
        return answer.starts_with(R"({"id":1,"jsonrpc":"2.0","result":)") &&
               ::write(m_input, sent.data(), sent.size()) == static_cast<ssize_t>(sent.size());
    }

    std::string suggest_answer(const std::string& answer) {
        return exchange(R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"suggest_question_answer",)"
                        R"("arguments":{"code":")" +
                        k_code + R"(","answer":")" + answer + "\"}}}");
    }

    std::string read_shared_question() {
        return exchange(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"read_shared_question",)"
                        R"("arguments":{"code":")" +
                        k_code + "\"}}}");
    }

private:
    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    std::string m_buffer;
};

// An open question of no run (q1, of the task 'asker'), shared with an agent under k_code.
inline void share_a_question_with_agents(store::Database& connection, const std::filesystem::path& data_dir) {
    ASSERT_TRUE(connection.execute_batch(
        "INSERT INTO workers(id,name,purpose,status,created_at,updated_at) VALUES('asker','Asker','Ask','active',1,1);"
        "INSERT INTO worker_information_requests(id,worker_id,worker_run_id,question,created_at,"
        "expected_answer_type,suggested_choices_json) VALUES('q1','asker',NULL,'Which city?',100,'short_text','[]');"));
    auto question = MUST(agents::load_shareable_question(connection, "q1"));
    ASSERT_TRUE(connection.execute_batch(
        "INSERT INTO agent_question_grants(request_id,token_hash,question_digest,expires_at) VALUES('q1','" +
        agents::hash_sharing_code(k_code) + "','" + question.question_digest + "',9000000000000);"));
    ASSERT_TRUE(agents::ensure_agent_question_lock_file(data_dir));
}

}  // namespace tovik::testing
