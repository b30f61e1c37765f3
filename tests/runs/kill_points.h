#pragma once
// The fault tests' child process: it runs some engine work and kills itself with SIGKILL at
// the n-th fault point the engine passes, either right there (between statements) or in
// the commit that follows it.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>

#include <sqlite3.h>

#include "runs/fault_points.h"

namespace tovik::runs::testing {

enum class KillAt { between_statements, inside_commit };

namespace kill_plan {
// Counted down by every thread that passes a point (a called child runs on the pool).
inline std::atomic<int> points_left = 0;
inline KillAt kill_at = KillAt::between_statements;

inline int die_in_commit(void*) {
    ::kill(::getpid(), SIGKILL);
    return 0;
}

inline void observe(store::Database& connection, std::string_view) {
    if (--points_left != 0)
        return;
    if (kill_at == KillAt::between_statements)
        ::kill(::getpid(), SIGKILL);
    sqlite3_commit_hook(connection.handle(), die_in_commit, nullptr);
}
}  // namespace kill_plan

// Runs `work` in a forked child that dies at fault point `point`; answers whether the
// child was killed (false when the work ended before that point).
inline bool run_killed_child(int point, KillAt where, const std::function<void()>& work) {
    pid_t child = ::fork();
    if (child == 0) {
        kill_plan::points_left = point;
        kill_plan::kill_at = where;
        set_fault_point_observer(kill_plan::observe);
        work();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

}  // namespace tovik::runs::testing
