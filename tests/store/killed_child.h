#pragma once
// Work run in a forked child process that may be killed (SIGKILL) at a chosen moment, as a
// crash or a user's kill would end it: at a random time after its start, or from inside
// the store at the moment a statement fires a trigger that calls kill_this_process().

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace tovik::testing {

// Registers the SQL function kill_this_process() in every connection the process opens
// from now on. Call it in the child only.
inline void install_kill_function() {
    auto register_function = [](sqlite3* connection, char**, const sqlite3_api_routines*) -> int {
        auto kill_now = [](sqlite3_context*, int, sqlite3_value**) { ::raise(SIGKILL); };
        return sqlite3_create_function(connection, "kill_this_process", 0, SQLITE_UTF8, nullptr, +kill_now, nullptr,
                                       nullptr);
    };
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(+register_function));
}

// Runs `work` in a forked child (exit code 0 when it answers true, 1 otherwise), kills it
// after `kill_after_us` microseconds when that is not negative, and waits for it. Answers
// whether the child was killed.
inline bool run_in_child(const std::function<bool()>& work, long kill_after_us = -1) {
    pid_t child = ::fork();
    if (child == 0) {
        install_kill_function();
        ::_exit(work() ? 0 : 1);
    }
    if (kill_after_us >= 0) {
        ::usleep(static_cast<useconds_t>(kill_after_us));
        ::kill(child, SIGKILL);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

}  // namespace tovik::testing
