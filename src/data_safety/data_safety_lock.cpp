#include "data_safety/data_safety_lock.h"

#include <atomic>

namespace tovik::data_safety {

namespace {

std::mutex lock_mutex;
std::atomic<bool> broken{false};  // set under lock_mutex, never cleared

}  // namespace

Result<DataSafetyLock> DataSafetyLock::acquire() {
    std::unique_lock held(lock_mutex);
    if (broken.load())
        return fail("Recovery is unavailable");
    return DataSafetyLock(std::move(held));
}

void DataSafetyLock::mark_broken() { broken.store(true); }

}  // namespace tovik::data_safety
