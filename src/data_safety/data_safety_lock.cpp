/*
 * Builds the shared lock on first use; C++ makes that initialization thread-safe.
 */
#include "data_safety/data_safety_lock.h"

namespace tovik::data_safety {

DataSafetyLock& data_safety_lock() {
    static DataSafetyLock lock("Recovery is unavailable");
    return lock;
}

}  // namespace tovik::data_safety
