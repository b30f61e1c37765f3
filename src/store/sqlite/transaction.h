#pragma once
// One transaction on a caller's connection that rolls back unless it was committed.

#include <cstddef>
#include <cstdint>

#include "store/sqlite/database.h"
#include "store/sqlite/writer_turn.h"
#include "support/result.h"

namespace tovik::store {

enum class TransactionKind {
    // Takes the write lock at the first write; for consistent reads. Waits for no writer.
    Deferred,
    // Takes the write lock at once; every state change of the program uses this. Waits for
    // the writers' turn first (writer_turn.h).
    Immediate,
    // Keeps readers of other connections out as well (in the rollback-journal mode; in
    // write-ahead-log mode it is as Immediate). Waits for the writers' turn first.
    Exclusive,
};

// Usage: auto transaction = TRY(Transaction::begin(db, TransactionKind::Immediate));
//        ...statements...; TRY(transaction.commit());
// The connection must outlive the transaction. Leaving the scope without a successful
// commit() rolls everything back, also after a failed commit. Only a commit that changed
// rows counts as durable work of the thread (committed_work.h): a read snapshot's commit,
// or that of a transaction that found nothing to change, leaves a call's answer to memory
// running out as the memory sentence. The notices registered on the
// connection meanwhile (commit_notices.h) run after a successful commit and are dropped
// with a rollback.
class Transaction {
public:
    static Result<Transaction> begin(Database& database, TransactionKind kind);

    Transaction(Transaction&& other) noexcept;
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();

    // "COMMIT". A failure (a deferred foreign key, a busy database) leaves the
    // transaction open for the destructor to roll back.
    Result<> commit();

private:
    Transaction(Database& database, std::size_t notice_mark, WriterTurn turn = {})
        : m_database(&database), m_changes_at_begin(database.total_changes()), m_notice_mark(notice_mark),
          m_turn(std::move(turn)) {}
    Database* m_database;
    bool m_open = true;
    // The connection's count of changed rows as the transaction began.
    std::int64_t m_changes_at_begin = 0;
    // How many commit notices already waited when the transaction began.
    std::size_t m_notice_mark = 0;
    // Held until the commit or the roll back; a savepoint and a deferred transaction hold none.
    WriterTurn m_turn;
};

}  // namespace tovik::store
