#pragma once
// One immediate transaction around work that begins transactions of its own: while it is
// open, every Transaction begun on the same connection is a savepoint inside it, so that
// all of the work reaches the file in a single commit or not at all. For creating a new
// store, whose upgrade steps each commit their own part.

#include <cstdint>

#include "store/sqlite/database.h"
#include "store/sqlite/writer_turn.h"
#include "support/result.h"

namespace tovik::store {

// Usage: auto whole = TRY(EnclosingTransaction::begin(db)); ...work...; TRY(whole.commit());
// Leaving the scope without a successful commit() rolls everything back, also when its
// begin failed after "BEGIN IMMEDIATE" (no memory left to record it); a commit that changed
// rows counts as durable work, as a Transaction's does; the commit notices
// of the work inside (commit_notices.h) run after the commit, or are dropped. The connection
// must outlive it, and every Transaction begun inside must end before it does.
// Requires: no transaction open on the connection.
class EnclosingTransaction {
public:
    static Result<EnclosingTransaction> begin(Database& database);

    EnclosingTransaction(EnclosingTransaction&& other) noexcept;
    EnclosingTransaction& operator=(EnclosingTransaction&&) = delete;
    EnclosingTransaction(const EnclosingTransaction&) = delete;
    EnclosingTransaction& operator=(const EnclosingTransaction&) = delete;
    ~EnclosingTransaction();

    // "COMMIT". A failure leaves the transaction open for the destructor to roll back.
    Result<> commit();

private:
    EnclosingTransaction(Database& database, WriterTurn turn)
        : m_database(&database), m_changes_at_begin(database.total_changes()), m_turn(std::move(turn)) {}
    void end();
    Database* m_database;
    bool m_open = true;
    // The connection's count of changed rows as the transaction began.
    std::int64_t m_changes_at_begin = 0;
    // The writers' turn, held from before "BEGIN IMMEDIATE" to the end (writer_turn.h).
    WriterTurn m_turn;
};

// Whether an EnclosingTransaction is open on the connection. Any thread.
bool is_enclosed(const Database& database);

}  // namespace tovik::store
