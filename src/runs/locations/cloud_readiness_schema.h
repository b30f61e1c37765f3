#pragma once
// The execution-location columns of runs, guaranteed on every start and by the commands
// that read them, with the version that records them.

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::runs {

// Opens tovik.sqlite in the application data directory (never creating it: a missing
// store fails with the store's text), adds each missing execution-location column of
// worker_runs on its own, and records version 15 once. Answers the open connection, which the caller owns, or the
// first failure's text ("Could not locate the application data directory" included);
// columns added before a failure stay. Any thread.
Result<store::Database> apply_cloud_readiness_schema();

// The same columns and version on the caller's connection, inside the caller's
// transaction if one is open; the upgrade list runs it so that a new store has them from
// its one commit on.
Result<> ensure_cloud_readiness_schema(store::Database& connection);

}  // namespace tovik::runs
