#pragma once
// The page test host as a child process of a test: its standard input a pipe whose end ends
// it, its data in a folder of the test's, and one command call at a time to it over its
// loopback port, as the page tests' browser makes them.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/pipe_lines.h"

namespace tovik::testing {

struct PageHost {
    pid_t pid = -1;
    int input = -1;  // closing it ends the host
    int port = 0;
    std::filesystem::path data_dir;  // the application data directory it uses
};

// Starts TOVIK_PAGE_TEST_HOST with HOME at `home` and the variables of `environment` set;
// its port and data directory from the line it prints first, or nothing when none came.
inline std::optional<PageHost> start_page_host(const std::filesystem::path& home,
                                               const std::vector<std::pair<std::string, std::string>>& environment) {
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
        for (const auto& [name, value] : environment)
            ::setenv(name.c_str(), value.c_str(), 1);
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
    PageHost host{child, input[1], std::atoi(line.c_str() + found + 7), {}};
    const std::string data_key = "\"dataDir\":\"";
    if (const auto data = line.find(data_key); data != std::string::npos) {
        const auto start = data + data_key.size();
        host.data_dir = line.substr(start, line.find('"', start) - start);
    }
    return host;
}

// The body of the host's answer to one command with `arguments` (a minute at most, past
// which the request counts as never answered: "").
inline std::string call_page_host(int port, const std::string& command, const std::string& arguments = "{}") {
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
    const std::string body = R"({"cmd":")" + command + R"(","args":)" + arguments + "}";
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

}  // namespace tovik::testing
