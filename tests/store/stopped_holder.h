#pragma once
// A process of the program that was stopped (SIGSTOP) while it held the writers' turn and
// the write lock of a store, as a process paused in a debugger or by its user would be: it
// lets go of neither until it is killed, which the holder's end does.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/signalled_child.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/transaction.h"
#include "support/result.h"

namespace tovik::testing {

class StoppedHolder {
public:
    // Returns once the forked holder holds both and is about to stop. The caller's kept
    // connections are closed first, since a connection must never cross a fork.
    explicit StoppedHolder(const std::filesystem::path& store_file) {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        store::close_idle_connections();
        m_pid = ::fork();
        if (m_pid == 0) {
            auto db = MUST(store::open_database_at(store_file, store::OpenMode::ReadWrite));
            auto transaction = MUST(store::Transaction::begin(db, store::TransactionKind::Immediate));
            MUST(db.execute_batch("CREATE TABLE IF NOT EXISTS held_by_a_stopped_process(id INTEGER)"));
            (void)!::write(ready[1], "x", 1);
            ::raise(SIGSTOP);
            ::_exit(0);
        }
        char byte = 0;
        m_holds = m_pid > 0 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        ::close(ready[1]);
    }
    StoppedHolder(const StoppedHolder&) = delete;
    StoppedHolder& operator=(const StoppedHolder&) = delete;
    ~StoppedHolder() { signal_and_reap(m_pid, SIGKILL); }

    bool holds() const { return m_holds; }
    // Lets the holder go on (SIGCONT), as its user would: it ends at once without
    // committing, which lets go of both, and this returns once it has ended.
    void go_on() { signal_and_reap(m_pid, SIGCONT); }

private:
    pid_t m_pid = -1;
    bool m_holds = false;
};

}  // namespace tovik::testing
