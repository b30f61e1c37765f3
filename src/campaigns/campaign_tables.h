#pragma once
// The campaign opener: a connection on which the six campaign tables (programs, their
// versions, occurrences, manual requests, task runs and slot schedule state), their
// indexes and their later columns exist. They are not numbered migrations: every open
// creates whatever is missing, so a campaign operation never depends on start-up order.
// The upgrade list runs ensure_campaign_tables as well, so a new store has them from its
// first commit on.

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::campaigns {

// Opens the store read-write with the 5-second busy timeout and foreign keys on, then runs
// ensure_campaign_tables. Fails with "Could not locate the application data directory"
// or the store's own text. The caller owns the connection; any thread.
Result<store::Database> open_campaign_database();

// Creates the missing tables and indexes, then adds the missing later columns, outside any
// transaction: each statement takes effect alone, and the first failure ends it. A store
// that has them all is found so by one read and a few prepared statements, and gets no DDL.
Result<> ensure_campaign_tables(store::Database& connection);

}  // namespace tovik::campaigns
