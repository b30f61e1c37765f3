#include "store/sqlite/transaction.h"

#include <sqlite3.h>

#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "store/sqlite/commit_notices.h"
#include "store/sqlite/enclosing_transaction.h"
#include "support/committed_work.h"

namespace tovik::store {

namespace {

// Inside an enclosing transaction a transaction is a savepoint of that name; savepoints
// of the same name nest, and each RELEASE or ROLLBACK TO takes the innermost.
constexpr std::string_view k_enclosed_savepoint = "tovik_enclosed";

}  // namespace

// Beginning and committing run through the connection's kept statements, so a connection
// compiles each of them once however many transactions it runs.
Result<Transaction> Transaction::begin(Database& database, TransactionKind kind) {
    // The enclosing transaction already holds the write lock, so the kind changes nothing.
    const std::size_t notice_mark = waiting_commit_notices(database);
    if (is_enclosed(database)) {
        TRY(database.execute("SAVEPOINT " + std::string(k_enclosed_savepoint)));
        return Transaction(database, notice_mark);
    }
    // A writer joins the writers' queue before it asks for the lock: a failed BEGIN ends its
    // turn with it.
    forget_failure_that_ended_transaction(database);
    WriterTurn turn;
    switch (kind) {
    case TransactionKind::Deferred:
        TRY(database.execute("BEGIN DEFERRED"));
        break;
    case TransactionKind::Immediate:
        turn = wait_for_writer_turn(database);
        TRY(database.execute("BEGIN IMMEDIATE"));
        break;
    case TransactionKind::Exclusive:
        turn = wait_for_writer_turn(database);
        TRY(database.execute("BEGIN EXCLUSIVE"));
        break;
    }
    return Transaction(database, notice_mark, std::move(turn));
}

Transaction::Transaction(Transaction&& other) noexcept
    : m_database(other.m_database), m_open(std::exchange(other.m_open, false)),
      m_changes_at_begin(other.m_changes_at_begin), m_notice_mark(other.m_notice_mark),
      m_turn(std::move(other.m_turn)) {}

// A transaction often ends here because an allocation failed in its work, so the roll
// back allocates nothing of ours: SQLite's own memory comes from malloc, and a failure
// there leaves the connection's transaction open for its closing to roll back.
Transaction::~Transaction() {
    if (!m_open)
        return;
    // What was to follow the commit follows nothing now.
    drop_commit_notices_since(*m_database, m_notice_mark);
    // A statement error may already have ended the transaction (SQLite rolls back on
    // some failures by itself), so only an open one is rolled back.
    if (m_database->is_autocommit())
        return;
    static_assert(k_enclosed_savepoint == "tovik_enclosed");
    const char* roll_back =
        is_enclosed(*m_database) ? "ROLLBACK TO tovik_enclosed; RELEASE tovik_enclosed" : "ROLLBACK";
    // The rollback compiles its statements and may find no memory for them, most often
    // because memory is what failed the work: tried again, as the failed work has given back
    // what it held, rather than leaving the transaction open on a connection that the next
    // operation would find inside one.
    for (int attempt = 0; attempt < 3; ++attempt)
        if (sqlite3_exec(m_database->handle(), roll_back, nullptr, nullptr, nullptr) != SQLITE_NOMEM)
            break;
}

Result<> Transaction::commit() {
    // A savepoint's notices wait for the enclosing transaction's commit.
    const bool enclosed = is_enclosed(*m_database);
    // SQLite may have rolled the transaction back by itself after a failure that the work
    // went on without (a read it could do without that found no memory): the commit then
    // answers that failure, not SQLite's "cannot commit - no transaction is active".
    if (!enclosed)
        if (std::optional<Error> ended = failure_that_ended_transaction(*m_database))
            return fail(std::move(*ended));
    TRY(m_database->execute(enclosed ? "RELEASE " + std::string(k_enclosed_savepoint) : std::string("COMMIT")));
    m_open = false;
    // A commit that changed no row (a read snapshot, a write whose guards matched nothing)
    // made nothing durable: memory running out after it must not answer that it saved.
    if (!enclosed && m_database->total_changes() != m_changes_at_begin)
        support::note_committed_work();
    // The next writer goes on while the notices run; any write of theirs queues again.
    m_turn.end();
    if (!enclosed)
        run_commit_notices(*m_database);
    return {};
}

}  // namespace tovik::store
