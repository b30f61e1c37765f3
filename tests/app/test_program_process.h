#pragma once
// Runs this test program again in a process of its own, for work that must start in a fresh
// process (a library's one-time set-up), that may end the process it runs in, or that runs
// beside other such processes.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace tovik::testing {

// How start_test_program starts the program: by itself, or as the command of `wrapper` (a
// program that runs the command line it is given, such as with_private_display); its
// standard output and error going where this process's go, or to the file `output`.
struct TestProgramStart {
    std::string wrapper;
    std::filesystem::path output;
};

// Starts this program with `filter` as its --gtest_filter and `added` ("NAME=value" lines)
// added to this process's environment; answers the child, or -1 when it could not be started.
inline pid_t start_test_program(const std::string& filter, std::vector<std::string> added,
                                const TestProgramStart& how = {}) {
    const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter_argument = "--gtest_filter=" + filter;
    std::vector<char*> environment;
    for (char** entry = environ; *entry; ++entry)
        environment.push_back(*entry);
    for (std::string& line : added)
        environment.push_back(line.data());
    environment.push_back(nullptr);
    std::vector<char*> argv;
    if (!how.wrapper.empty())
        argv.push_back(const_cast<char*>(how.wrapper.c_str()));
    argv.push_back(const_cast<char*>(program.c_str()));
    argv.push_back(filter_argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!how.output.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, how.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, argv.front(), &actions, nullptr, argv.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? child : -1;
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
