#pragma once
// Everything the task page shows about one worker, gathered into one `WorkerDetail`: the
// worker, its active plan (made first when it has none), steps, runs with their step runs,
// attempts and results, readiness, schedule history and its origins.

#include <string_view>

#include "records/workers/worker_detail.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::workers {

// Reads on the caller's connection, inside the caller's transaction when there is one (so
// that it sees its own changes), else inside one read transaction of its own. A worker
// without an active plan version gets one (inside the caller's transaction when there is
// one, else in an immediate transaction of its own before the reads). Fails with
// "Worker not found" or the first failing reader's text; nothing partial is answered.
Result<records::WorkerDetail> load_worker_detail(store::Database& connection, std::string_view worker_id);

}  // namespace tovik::workers
