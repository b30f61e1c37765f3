#pragma once
// The store connections that the agent server keeps from one question tool call to the
// next, one read-only for `read_shared_question` and one read-write for the tools that
// save (`suggest_question_answer`, `next_matching_question`), so that a call does not
// parse the store's whole schema again.

#include <filesystem>
#include <optional>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::agents {

enum class StoreAccess;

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

    // True while a connection is kept.
    bool holds_connection() const { return m_reads.database || m_writes.database; }

    // Closes the kept connections; the next call opens one again.
    void release() {
        m_reads.database.reset();
        m_writes.database.reset();
    }

private:
    struct Kept {
        std::optional<store::Database> database;
        std::filesystem::path data_dir;
    };

    Kept m_reads;
    Kept m_writes;
};

}  // namespace tovik::agents
