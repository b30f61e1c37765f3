#pragma once
// Runs this test program again in a process of its own, for work that must start in a fresh
// process (a library's one-time set-up) or that may end the process it runs in.

#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace tovik::testing {

// Starts this program with `filter` as its --gtest_filter and `added` ("NAME=value" lines)
// added to this process's environment; answers the child, or -1 when it could not be started.
inline pid_t start_test_program(const std::string& filter, std::vector<std::string> added) {
    const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter_argument = "--gtest_filter=" + filter;
    std::vector<char*> environment;
    for (char** entry = environ; *entry; ++entry)
        environment.push_back(*entry);
    for (std::string& line : added)
        environment.push_back(line.data());
    environment.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program.c_str()), filter_argument.data(), nullptr};
    pid_t child = 0;
    if (::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environment.data()) != 0)
        return -1;
    return child;
}

// Runs this program as start_test_program does, waits for it, and answers its exit code, -1
// when a signal ended it, or -2 when it could not be started or waited for.
inline int run_test_program(const std::string& filter, std::vector<std::string> added) {
    const pid_t child = start_test_program(filter, std::move(added));
    if (child < 0)
        return -2;
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return -2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace tovik::testing
