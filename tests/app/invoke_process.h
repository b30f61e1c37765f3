#pragma once
// tovik-invoke started as a process of its own on a test's data folder, as a shell or a
// second window of the user would start it beside others.

#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace tovik::testing {

// Starts the tool with `command` and `arguments`, XDG_DATA_HOME at `home` and XDG_STATE_HOME
// at `home`/state, its output and errors going to `output`. Answers the child's id; the
// caller waits for it.
inline pid_t start_invoke(const std::filesystem::path& home, const std::string& command,
                          const std::string& arguments, const std::filesystem::path& output) {
    pid_t child = ::fork();
    if (child == 0) {
        ::setenv("XDG_DATA_HOME", home.c_str(), 1);
        ::setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
        std::FILE* out = std::fopen(output.c_str(), "w");
        if (!out)
            ::_exit(127);
        ::dup2(::fileno(out), STDOUT_FILENO);
        ::dup2(::fileno(out), STDERR_FILENO);
        ::execl(TOVIK_INVOKE_PROGRAM, TOVIK_INVOKE_PROGRAM, command.c_str(), arguments.c_str(), nullptr);
        ::_exit(127);
    }
    return child;
}

}  // namespace tovik::testing
