#pragma once
// The store connections that the agent server keeps from one question tool call to the
// next, one read-only for `read_shared_question` and one read-write for the tools that
// save (`suggest_question_answer`, `next_matching_question`), so that a call does not
// parse the store's whole schema again; and the agent-side lock file, so that a call
// locks it without opening it.

#include <filesystem>
#include <optional>

#include "agents/question_sharing.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::agents {

// Owned by one server and used by its one thread. Each call still runs in a transaction
// of its own and ends it before the answer is written, so between calls a connection holds
// no lock and the next transaction reads what other processes committed meanwhile.
class QuestionReadConnection {
public:
    // The kept connection of that access, or a new one opened like open_question_store
    // when none is kept, the data directory differs, or the file at "tovik.sqlite" is no
    // longer the file the kept connection opened (a restore put another one in its place).
    // Fails with `code_unavailable_text`. The pointer stays valid until the next call of
    // any of these functions. Requires: the caller holds the agent-side lock.
    Result<store::Database*> connection(const std::filesystem::path& data_dir, StoreAccess access);

    // Ends one call: a connection that still has a transaction open is closed, which rolls
    // it back, rather than kept.
    void end_call();

    // The lock file the calls lock (acquire_agent_question_lock).
    KeptAgentLockFile& lock_file() { return m_lock_file; }

    // True while a connection or the lock file is kept.
    bool holds_connection() const { return m_reads.database || m_writes.database || m_lock_file.file; }

    // Closes the kept connections and the lock file; the next call opens them again.
    void release() {
        m_reads.database.reset();
        m_writes.database.reset();
        m_lock_file.file.reset();
    }

private:
    struct Kept {
        std::optional<store::Database> database;
        std::filesystem::path data_dir;
    };

    Kept m_reads;
    Kept m_writes;
    KeptAgentLockFile m_lock_file;
};

}  // namespace tovik::agents
