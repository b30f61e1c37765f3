#pragma once
// The one process-wide lock that keeps the data-safety operations (backups, restores,
// recovery storage, the recovery notice) from overlapping.
// docs/locks-and-threads.md lists every lock file and thread of the program.

#include "support/breakable_lock.h"

namespace tovik::data_safety {

using DataSafetyLock = support::BreakableLock;

// Held for the length of one operation; an operation that ends abnormally breaks it (see
// BreakableLock::run_holding), and every later acquisition then fails with "Recovery is
// unavailable" until the process restarts. Any thread.
DataSafetyLock& data_safety_lock();

}  // namespace tovik::data_safety
