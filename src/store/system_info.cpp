#include "store/system_info.h"

#include <nlohmann/json.hpp>

#include "store/connection.h"

namespace tovik::store {

nlohmann::json app_status_json(const std::filesystem::path& database_path) {
    // JSON objects keep their keys in ascending order, which here is also the
    // record's declared order.
    return nlohmann::json{
        {"browserIdentity", "WebKitGTK"},
        {"databasePath", database_path.string()},
        {"executionMode",
         "Deterministic live browser runs with scoped step testing and local result "
         "persistence"},
        {"schedulerStatus",
         "Automatic while Tovik is open; due workers are checked every 15 seconds"},
    };
}

Result<nlohmann::json> get_tovik_system_info() {
    return app_status_json(TRY(database_file_path()));
}

}  // namespace tovik::store
