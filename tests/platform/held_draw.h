#pragma once
// A process held inside its draw of a turn in the queue of a folder (platform/turn_queue.h):
// it holds the lock of the folder's `next` file, as a draw does for a moment, and either
// keeps it (busy elsewhere) or was stopped there (SIGSTOP, as a debugger or its user stops
// a process). It lets go when it is killed: by let_go() or at the object's end.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace tovik::testing {

class HeldDraw {
public:
    enum class Holder { keeps_it, stopped };

    // Returns once the forked holder holds the lock (and, when stopped, is about to stop).
    HeldDraw(const std::filesystem::path& folder, Holder holder) {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        m_pid = ::fork();
        if (m_pid == 0) {
            const int next = ::open((folder / "next").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            if (next < 0 || ::flock(next, LOCK_EX) != 0)
                ::_exit(1);
            (void)!::write(ready[1], "x", 1);
            if (holder == Holder::stopped)
                ::raise(SIGSTOP);
            for (;;)
                ::pause();
        }
        char byte = 0;
        m_holds = m_pid > 0 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        ::close(ready[1]);
    }
    HeldDraw(const HeldDraw&) = delete;
    HeldDraw& operator=(const HeldDraw&) = delete;
    ~HeldDraw() { let_go(); }

    bool holds() const { return m_holds; }
    void let_go() {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    bool m_holds = false;
};

}  // namespace tovik::testing
