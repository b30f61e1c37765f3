#pragma once
// Work that must follow a change only once the change is in the file, such as telling an
// area above that a run has ended. A notice registered while a transaction is open on the
// connection waits for that transaction to commit and is dropped when it rolls back; one
// registered while none is open runs at once, since the statement before it committed by
// itself. Transaction and EnclosingTransaction keep the list: a notice runs on the thread
// that commits, right after the commit, with no transaction left open on the connection.
// A savepoint inside an enclosing transaction passes its notices on to the enclosing one.

#include <cstddef>
#include <functional>
#include <vector>

#include "store/sqlite/database.h"

namespace tovik::store {

struct CommitNotices {
    std::vector<std::function<void()>> pending;
};

// Runs `notice` once the connection's open transaction commits, or at once when none is open.
void after_commit(Database& connection, std::function<void()> notice);

// For the transactions: how many notices wait now, dropping those registered since such a
// count (a rollback), and running every one that waits (a commit), in registration order.
std::size_t waiting_commit_notices(Database& connection);
void drop_commit_notices_since(Database& connection, std::size_t mark);
void run_commit_notices(Database& connection);

}  // namespace tovik::store
