#pragma once
// The developer tool tovik-invoke started as a process of its own for a test, on the data
// and state folders given, its standard output and error written to one file.

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/test_environment.h"

namespace tovik::testing {

struct InvokeFolders {
    std::filesystem::path data_home;   // XDG_DATA_HOME
    std::filesystem::path state_home;  // XDG_STATE_HOME
};

// Starts TOVIK_INVOKE_PROGRAM with `command` and `arguments` (none: the command alone),
// its output going to `output` and its standard input read from `input` (none: nothing),
// its address space bounded at `address_limit` bytes and its open files at
// `open_files_limit` when either is given; answers the child's pid.
inline pid_t start_invoke(const InvokeFolders& folders, const std::string& command,
                          const std::optional<std::string>& arguments, const std::filesystem::path& output,
                          const std::filesystem::path& input = "/dev/null",
                          std::optional<std::uint64_t> address_limit = std::nullopt,
                          std::optional<unsigned> open_files_limit = std::nullopt) {
    pid_t child = ::fork();
    if (child == 0) {
        if (address_limit) {
            const rlimit bound{*address_limit, *address_limit};
            ::setrlimit(RLIMIT_AS, &bound);
        }
        ::setenv("XDG_DATA_HOME", folders.data_home.c_str(), 1);
        ::setenv("XDG_STATE_HOME", folders.state_home.c_str(), 1);
        std::FILE* out = std::fopen(output.c_str(), "w");
        std::FILE* in = std::fopen(input.c_str(), "r");
        if (!out || !in)
            ::_exit(127);
        ::dup2(::fileno(in), STDIN_FILENO);
        ::dup2(::fileno(out), STDOUT_FILENO);
        ::dup2(::fileno(out), STDERR_FILENO);
        // Set last, once the child's own files are open; the program starts with only the
        // three standard ones (every other open of the test is closed at exec or here).
        if (open_files_limit) {
            for (int fd = STDERR_FILENO + 1; fd < 1024; ++fd)
                ::close(fd);
            const rlimit bound{*open_files_limit, *open_files_limit};
            ::setrlimit(RLIMIT_NOFILE, &bound);
        }
        if (arguments)
            ::execl(TOVIK_INVOKE_PROGRAM, TOVIK_INVOKE_PROGRAM, command.c_str(), arguments->c_str(), nullptr);
        else
            ::execl(TOVIK_INVOKE_PROGRAM, TOVIK_INVOKE_PROGRAM, command.c_str(), nullptr);
        ::_exit(127);
    }
    return child;
}

// The exit code of `child` once it ended, or -1 when a signal ended it.
inline int wait_for_exit(pid_t child) {
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The wait status of `child` once it has ended, waited for at most `patience`; none when it
// is still running then (it is left running, not reaped). The end is heard as it comes
// rather than looked for at intervals, so that a test of many short processes spends no
// time between one's end and the next one's start.
inline std::optional<int> wait_for_end_within(pid_t child, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    const int handle = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    int status = 0;
    if (handle < 0) {
        // Without process handles, the end is looked for every two milliseconds.
        while (::waitpid(child, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline)
                return std::nullopt;
            ::usleep(2000);
        }
        return status;
    }
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() < 0) {
            ::close(handle);
            return std::nullopt;
        }
        pollfd ended{handle, POLLIN, 0};
        const int polled = ::poll(&ended, 1, static_cast<int>(left.count()) + 1);
        if (polled > 0)
            break;
        if (polled < 0 && errno != EINTR) {
            ::close(handle);
            return std::nullopt;
        }
    }
    ::close(handle);
    if (::waitpid(child, &status, 0) != child)
        return std::nullopt;
    return status;
}

// As wait_for_end_within, except that a child still running after `patience` is killed and
// reaped, so that a test that found it too slow leaves nothing running behind it.
inline std::optional<int> wait_for_end_within_or_kill(pid_t child, std::chrono::milliseconds patience) {
    const std::optional<int> status = wait_for_end_within(child, patience);
    if (!status) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    return status;
}

inline std::string file_text(const std::filesystem::path& path) { return read_file(path); }

}  // namespace tovik::testing
