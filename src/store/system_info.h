#pragma once
// The facts the Settings page shows about this build (the AppStatus answer).

#include <filesystem>

#include <nlohmann/json_fwd.hpp>

#include "support/result.h"

namespace tovik::store {

// The AppStatus object for a database at `database_path`: browserIdentity,
// databasePath, executionMode, schedulerStatus, all strings, in that order.
nlohmann::json app_status_json(const std::filesystem::path& database_path);

// Work function of get_tovik_system_info. Does not open the database: the path is
// reported whether or not the file exists. Fails only when the data directory cannot be
// located, with that text.
Result<nlohmann::json> get_tovik_system_info();

}  // namespace tovik::store
