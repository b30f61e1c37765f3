/*
 * Builds a constant JSON answer; its lists are explicit json::array() values, so that they
 * serialize as [] and not as null.
 */
#include <nlohmann/json.hpp>

#include "data_safety/recovery_storage.h"

namespace tovik::data_safety {

nlohmann::json recovery_storage_inventory() {
    return {{"cleanupBlockedReason", recovery_cleanup_unsupported},
            {"cleanupOperations", nlohmann::json::array()},
            {"completedCleanupOperations", nlohmann::json::array()},
            {"items", nlohmann::json::array()},
            {"totalBytes", 0}};
}

}  // namespace tovik::data_safety
