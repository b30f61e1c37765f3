#pragma once
// The one process-wide lock that keeps the data-safety operations (backups, restores,
// recovery storage, the recovery notice) from overlapping.
// docs/locks-and-threads.md lists every lock file and thread of the program.

#include <mutex>

#include "support/result.h"

namespace tovik::data_safety {

// Held for the length of one operation. Call mark_broken() before letting it go when
// the operation ended abnormally: every later acquisition then fails until the process
// restarts.
class DataSafetyLock {
public:
    // Waits while another operation holds the lock. Fails with "Recovery is unavailable"
    // once the lock is broken (after taking and releasing it). Any thread.
    static Result<DataSafetyLock> acquire();

    void mark_broken();

private:
    explicit DataSafetyLock(std::unique_lock<std::mutex> held) : m_held(std::move(held)) {}
    std::unique_lock<std::mutex> m_held;
};

}  // namespace tovik::data_safety
