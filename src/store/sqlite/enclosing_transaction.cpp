#include "store/sqlite/enclosing_transaction.h"

#include <sqlite3.h>

#include "store/sqlite/commit_notices.h"
#include "support/committed_work.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace tovik::store {
namespace {

// The connections (by their SQLite handle, which a moved Database keeps) inside an
// enclosing transaction. A connection is used by one thread at a time, but different
// threads enclose different connections.
std::mutex g_enclosed_mutex;
std::vector<const void*> g_enclosed;  // guarded by g_enclosed_mutex

}  // namespace

Result<EnclosingTransaction> EnclosingTransaction::begin(Database& database) {
    WriterTurn turn = wait_for_writer_turn(database);
    // The connection is recorded as enclosed before the transaction begins, since recording
    // it may find no memory: from the moment "BEGIN IMMEDIATE" has run, the object below owns
    // the transaction, and its destructor rolls it back and ends the record whatever fails.
    {
        std::lock_guard lock(g_enclosed_mutex);
        g_enclosed.push_back(database.handle());
    }
    EnclosingTransaction whole(database, std::move(turn));
    forget_failure_that_ended_transaction(database);
    TRY(database.execute_batch("BEGIN IMMEDIATE"));
    return whole;
}

EnclosingTransaction::EnclosingTransaction(EnclosingTransaction&& other) noexcept
    : m_database(other.m_database), m_open(std::exchange(other.m_open, false)),
      m_changes_at_begin(other.m_changes_at_begin), m_turn(std::move(other.m_turn)) {}

EnclosingTransaction::~EnclosingTransaction() {
    if (!m_open)
        return;
    drop_commit_notices_since(*m_database, 0);
    // Allocates nothing of ours, as a transaction's end does (transaction.cpp).
    if (!m_database->is_autocommit())
        (void)sqlite3_exec(m_database->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    end();
}

Result<> EnclosingTransaction::commit() {
    // A transaction that SQLite rolled back by itself answers the failure that ended it, as
    // a transaction's commit does (transaction.cpp).
    if (std::optional<Error> ended = failure_that_ended_transaction(*m_database))
        return fail(std::move(*ended));
    TRY(m_database->execute_batch("COMMIT"));
    if (m_database->total_changes() != m_changes_at_begin)
        support::note_committed_work();
    end();
    run_commit_notices(*m_database);
    return {};
}

void EnclosingTransaction::end() {
    m_open = false;
    m_turn.end();
    std::lock_guard lock(g_enclosed_mutex);
    auto found = std::ranges::find(g_enclosed, static_cast<const void*>(m_database->handle()));
    if (found != g_enclosed.end())
        g_enclosed.erase(found);
}

bool is_enclosed(const Database& database) {
    std::lock_guard lock(g_enclosed_mutex);
    return std::ranges::find(g_enclosed, static_cast<const void*>(database.handle())) != g_enclosed.end();
}

}  // namespace tovik::store
