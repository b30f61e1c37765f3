#pragma once
// A process that holds a lock file, kept or stopped there: one held inside its draw of a
// turn in the queue of a folder (platform/turn_queue.h), holding the lock of the folder's
// `next` file, or one held inside another lock's work (a start's, say).

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/signalled_child.h"

namespace tovik::testing {

// A forked process that holds an exclusive flock of `file` and either keeps it (busy
// elsewhere) or was stopped holding it (SIGSTOP, as a debugger or its user stops a
// process). It lets go when it is killed: by let_go() or at the object's end.
class HeldLock {
public:
    enum class Holder { keeps_it, stopped };

    // Returns once the forked holder holds the lock (and, when stopped, is about to stop).
    HeldLock(const std::filesystem::path& file, Holder holder) {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            const int held = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            if (held < 0 || ::flock(held, LOCK_EX) != 0)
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
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    ~HeldLock() { let_go(); }

    bool holds() const { return m_holds; }
    void let_go() { signal_and_reap(m_pid, SIGKILL); }

private:
    pid_t m_pid = -1;
    bool m_holds = false;
};

// The holder of the lock of the queue folder's `next` file, as a draw holds it for a moment.
class HeldDraw : public HeldLock {
public:
    HeldDraw(const std::filesystem::path& folder, Holder holder) : HeldLock(made(folder) / "next", holder) {}

private:
    static const std::filesystem::path& made(const std::filesystem::path& folder) {
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        return folder;
    }
};

}  // namespace tovik::testing
