// The page test host, a process that lives on and serves one request after another, whose
// memory runs out for good from a point of a request's work on and comes back a second
// later: the request is answered, its work done or the memory sentence, however its work
// failed to start, and the next request is answered as ever. The failures come from the
// preloaded allocator (allocation_failure_preload.cpp), armed by a signal just before the
// request is sent to the idle host.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/pipe_lines.h"
#include "platform/test_environment.h"
#include "support/out_of_memory.h"

namespace tovik::testing {
namespace {

// The host as a child process, with its standard input a pipe whose end ends it.
struct Host {
    pid_t pid = -1;
    int input = -1;
    int port = 0;
};

// Starts the host with the preloaded allocator armed by SIGUSR2: allocations fail from the
// `at`-th after the signal on, until a second after it. Its port from the line it prints first.
std::optional<Host> start_host(const std::filesystem::path& home, std::uint64_t at) {
    int input[2];
    int output[2];
    if (::pipe(input) != 0 || ::pipe(output) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(input[0], STDIN_FILENO);
        ::dup2(output[1], STDOUT_FILENO);
        ::close(input[1]);
        ::close(output[0]);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        ::setenv("TOVIK_FAIL_ON_SIGNAL", "1", 1);
        ::setenv("TOVIK_FAIL_AT", std::to_string(at).c_str(), 1);
        ::setenv("TOVIK_FAIL_FOR_MS", "1000", 1);
        ::setenv("LD_PRELOAD", TOVIK_ALLOCATION_FAILURE_PRELOAD, 1);
        ::execl(TOVIK_PAGE_TEST_HOST, TOVIK_PAGE_TEST_HOST, nullptr);
        ::_exit(127);
    }
    ::close(input[0]);
    ::close(output[1]);
    const std::string line = read_line(output[0]);
    ::close(output[0]);
    const auto found = line.find("\"port\":");
    if (found == std::string::npos)
        return std::nullopt;
    return Host{child, input[1], std::atoi(line.c_str() + found + 7)};
}

// The body of the host's answer to one command (a minute at most, past which the request
// counts as never answered: "").
std::string call(int port, const std::string& command) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval patience{60, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return "";
    }
    const std::string body = R"({"cmd":")" + command + R"(","args":{}})";
    const std::string request = "POST /__tovik/invoke HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                                "application/json\r\nConnection: close\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
    (void)!::write(fd, request.data(), request.size());
    std::string response;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
        response.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    const auto start = response.find("\r\n\r\n");
    return start == std::string::npos ? "" : response.substr(start + 4);
}

TEST(PageHostUnderShortage, ARequestMetByShortageIsAnsweredOnceMemoryReturns) {
    const std::string memory_answer = std::string(R"({"error":")") + k_out_of_memory_text + "\"}";
    std::string wrong;
    bool met_shortage = false;
    for (const char* command : {"create_local_backup", "list_local_backups"})
        for (std::uint64_t at : {1, 40, 300, 2000, 12000}) {
            SCOPED_TRACE(std::string(command) + " from the " + std::to_string(at) + "th allocation");
            TemporaryDirectory home;
            std::filesystem::create_directories(home.path() / "config");
            std::optional<Host> host = start_host(home.path(), at);
            ASSERT_TRUE(host);
            ASSERT_EQ(call(host->port, "list_workers"), R"({"ok":[]})");
            // The host is idle: the allocations the signal counts from are the request's.
            ::kill(host->pid, SIGUSR2);
            const std::string answer = call(host->port, command);
            met_shortage = met_shortage || answer == memory_answer;
            if (!answer.starts_with(R"({"ok":)") && answer != memory_answer)
                wrong += std::string(command) + " from the " + std::to_string(at) + "th allocation answered '" +
                         answer + "'\n";
            // The next request is answered as ever, once memory is back.
            std::this_thread::sleep_for(std::chrono::milliseconds(1100));
            EXPECT_EQ(call(host->port, "list_workers"), R"({"ok":[]})");
            ::close(host->input);
            int status = 0;
            ::waitpid(host->pid, &status, 0);
            EXPECT_FALSE(WIFSIGNALED(status)) << "the host ended by signal " << WTERMSIG(status);
        }
    EXPECT_TRUE(met_shortage) << "no request met the shortage";
    EXPECT_TRUE(wrong.empty()) << wrong;
}

}  // namespace
}  // namespace tovik::testing
