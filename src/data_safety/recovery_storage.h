#pragma once
// The recovery storage review: which recovery copies could be removed. Removing them is
// not supported here, so the inventory is always empty and carries the reason.

#include <nlohmann/json_fwd.hpp>

namespace tovik::data_safety {

inline constexpr const char* recovery_cleanup_unsupported = "Recovery cleanup is not supported on this platform.";

// {"cleanupBlockedReason","cleanupOperations":[],"completedCleanupOperations":[],
// "items":[],"totalBytes":0}. Reads nothing.
nlohmann::json recovery_storage_inventory();

}  // namespace tovik::data_safety
