#pragma once
// One transaction on a caller's connection that rolls back unless it was committed.

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::store {

enum class TransactionKind {
    // Takes the write lock at the first write; for consistent reads.
    Deferred,
    // Takes the write lock at once; every state change of the program uses this.
    Immediate,
    // Keeps readers of other connections out as well.
    Exclusive,
};

// Usage: auto transaction = TRY(Transaction::begin(db, TransactionKind::Immediate));
//        ...statements...; TRY(transaction.commit());
// The connection must outlive the transaction. Leaving the scope without a successful
// commit() rolls everything back, also after a failed commit.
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
    explicit Transaction(Database& database) : m_database(&database) {}
    Database* m_database;
    bool m_open = true;
};

}  // namespace tovik::store
