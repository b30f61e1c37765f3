#pragma once
// Work run in a forked child that the kernel kills the moment it asks to rename a file, as
// a crash between writing a file and giving it its name would end it: no handler, no exit
// code and no destructor runs (a seccomp filter whose answer to rename is to kill the
// process, which then dies of SIGSYS as a kill -9 would leave it); or that stops there,
// alive, until the test lets it go on.

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <functional>

namespace tovik::testing {

namespace rename_filter {

// The seccomp filter that answers every rename with `action`.
inline bool install(unsigned int action) {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
#ifdef __NR_rename
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_rename, 3, 0),
#else
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat, 3, 0),
#endif
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat2, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, action),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
}

inline int arrived_fd = -1;  // the child writes a byte here when it reaches its rename
inline int release_fd = -1;  // and waits for a byte (or the end) here

inline void hold(int) {
    const char byte = 1;
    (void)!::write(arrived_fd, &byte, 1);
    char answer = 0;
    (void)!::read(release_fd, &answer, 1);
}

}  // namespace rename_filter

// Runs `work` in a forked child that dies at its first rename; answers whether it died there
// (false when the work ended without renaming anything, or the filter could not be set).
inline bool killed_at_first_rename(const std::function<void()>& work) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (!rename_filter::install(SECCOMP_RET_KILL_PROCESS))
            ::_exit(2);
        work();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS;
}

// A live process stopped in the middle of a save: `work` runs in a forked child that, at its
// first rename, stops until release() (or the end of this object); the rename then fails
// with ENOSYS and the work goes on to its end. reached() answers whether the child stands
// at its rename, waiting for it.
class HeldAtFirstRename {
public:
    explicit HeldAtFirstRename(const std::function<void()>& work) {
        int arrived[2];
        int release[2];
        if (::pipe(arrived) != 0 || ::pipe(release) != 0)
            return;
        m_child = ::fork();
        if (m_child == 0) {
            ::close(arrived[0]);
            ::close(release[1]);
            rename_filter::arrived_fd = arrived[1];
            rename_filter::release_fd = release[0];
            struct sigaction action {};
            action.sa_handler = rename_filter::hold;
            if (::sigaction(SIGSYS, &action, nullptr) != 0 || !rename_filter::install(SECCOMP_RET_TRAP))
                ::_exit(2);
            work();
            ::_exit(0);
        }
        ::close(arrived[1]);
        ::close(release[0]);
        m_arrived = arrived[0];
        m_release = release[1];
    }
    HeldAtFirstRename(const HeldAtFirstRename&) = delete;
    HeldAtFirstRename& operator=(const HeldAtFirstRename&) = delete;
    ~HeldAtFirstRename() {
        release();
        if (m_child > 0)
            ::waitpid(m_child, nullptr, 0);
        if (m_arrived >= 0)
            ::close(m_arrived);
    }

    bool reached() {
        char byte = 0;
        return m_child > 0 && ::read(m_arrived, &byte, 1) == 1;
    }

    // Lets the child go on and waits for its end; answers whether it ended with exit 0.
    bool release() {
        if (m_release >= 0) {
            // A byte, not only the end of the pipe: a child forked since holds its end too.
            const char byte = 1;
            (void)!::write(m_release, &byte, 1);
            ::close(m_release);
            m_release = -1;
        }
        if (m_child <= 0)
            return false;
        int status = 0;
        const bool waited = ::waitpid(m_child, &status, 0) == m_child;
        m_child = -1;
        return waited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    pid_t m_child = -1;
    int m_arrived = -1;
    int m_release = -1;
};

}  // namespace tovik::testing
