#pragma once
// Published callable versions as this device keeps them: the canonical text and digest of
// a snapshot, and the proven load of the version that a pin names. Reads only.

#include <cstdint>
#include <string>

#include "records/task_calls/callable_snapshot.h"
#include "records/task_calls/callable_types.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::task_calls {

struct LoadedCallableVersion {
    records::Snapshot snapshot;
    int64_t version_number = 0;
    int64_t created_at = 0;
};

// The snapshot's compact JSON text with object keys in ascending byte order, at most
// 2 MiB ("Callable snapshot exceeds its 2097152-byte limit.").
Result<std::string> canonical_callable_snapshot_json(const records::Snapshot& snapshot);

// SHA-256 of the canonical text as 64 lower-case hexadecimal digits.
Result<std::string> callable_snapshot_digest(const records::Snapshot& snapshot);

// The stored version that the pin names, proven against it: the pin's form, the row's
// task, digest, size, number and time, the snapshot's checks and its recomputed digest.
Result<LoadedCallableVersion> load_pinned_callable_version(store::Database& connection,
                                                           const records::CallableVersionPin& pin);

// The pinned snapshot whose whole dependency graph has been walked and proven.
Result<records::Snapshot> load_callable_snapshot(store::Database& connection, const records::CallableVersionPin& pin);

}  // namespace tovik::task_calls
