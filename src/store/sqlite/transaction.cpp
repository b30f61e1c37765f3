#include "store/sqlite/transaction.h"

#include <utility>

namespace tovik::store {

Result<Transaction> Transaction::begin(Database& database, TransactionKind kind) {
    switch (kind) {
    case TransactionKind::Deferred:
        TRY(database.execute_batch("BEGIN DEFERRED"));
        break;
    case TransactionKind::Immediate:
        TRY(database.execute_batch("BEGIN IMMEDIATE"));
        break;
    case TransactionKind::Exclusive:
        TRY(database.execute_batch("BEGIN EXCLUSIVE"));
        break;
    }
    return Transaction(database);
}

Transaction::Transaction(Transaction&& other) noexcept
    : m_database(other.m_database), m_open(std::exchange(other.m_open, false)) {}

Transaction::~Transaction() {
    // A statement error may already have ended the transaction (SQLite rolls back on
    // some failures by itself), so only an open one is rolled back.
    if (m_open && !m_database->is_autocommit())
        (void)m_database->execute_batch("ROLLBACK");
}

Result<> Transaction::commit() {
    TRY(m_database->execute_batch("COMMIT"));
    m_open = false;
    return {};
}

}  // namespace tovik::store
