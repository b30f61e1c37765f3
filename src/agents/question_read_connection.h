#pragma once
// The read-only connection that the agent server keeps from one `read_shared_question`
// call to the next, so that a read does not parse the store's whole schema again.

#include <filesystem>
#include <optional>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::agents {

// Owned by one server and used by its one thread. Each read still runs in a transaction
// of its own and ends before the answer is written, so between calls the connection holds
// no lock and the next transaction reads what other processes committed meanwhile.
class QuestionReadConnection {
public:
    // The kept connection, or a new one opened like open_question_store when none is kept,
    // the data directory differs, or the file at "tovik.sqlite" is no longer the file the
    // kept connection opened (a restore put another one in its place). Fails with
    // `code_unavailable_text`. The pointer stays valid until the next call of either
    // function. Requires: the caller holds the agent-side lock.
    Result<store::Database*> connection(const std::filesystem::path& data_dir);

    // Ends one call: a connection that still has a transaction open is closed, which rolls
    // it back, rather than kept.
    void end_call();

    // True while a connection is kept.
    bool holds_connection() const { return m_database.has_value(); }

    // Closes the kept connection; the next call opens one again.
    void release() { m_database.reset(); }

private:
    std::optional<store::Database> m_database;
    std::filesystem::path m_data_dir;
};

}  // namespace tovik::agents
