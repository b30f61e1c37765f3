/*
 * Gathers row counts and a health check over one read-only connection and returns them as a single
 * JSON object. The busy timeout is set before the first query, and its own failure is ignored; a
 * failure in opening, counting or checking ends the call through TRY.
 */
#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include "data_safety/safe_diagnostics.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/database.h"
#include "store/sqlite/statement.h"

namespace tovik::data_safety {

namespace {

constexpr const char* diagnostic_app_version = "0.1.0";
constexpr int diagnostics_busy_timeout_ms = 5000;

// The only tables counted; their names never come from anywhere else.
constexpr const char* counted_tables[] = {"workers",          "worker_runs",        "worker_step_runs",
                                          "worker_results",   "browser_profiles",   "marketing_handoffs",
                                          "job_application_queue"};

Result<std::string> first_text(store::Database& connection, const std::string& sql) {
    auto statement = TRY(connection.prepare(sql));
    if (!TRY(statement.step()))
        return std::string();
    return statement.row().text(0);
}

}  // namespace

Result<nlohmann::json> read_safe_diagnostics(const std::filesystem::path& data_dir) {
    auto connection = TRY(store::Database::open_with_flags(data_dir / "tovik.sqlite", SQLITE_OPEN_READONLY));
    (void)store::set_busy_timeout(connection, std::chrono::milliseconds(diagnostics_busy_timeout_ms));
    nlohmann::json counts = nlohmann::json::object();
    for (const char* table : counted_tables) {
        // SQLite cannot bind a table name as a parameter, so the name is joined into the text. A
        // table the store lacks fails here, and the whole summary with it.
        auto statement = TRY(connection.prepare(std::string("SELECT count(*) FROM ") + table));
        TRY(statement.step());
        counts[table] = TRY(statement.row().integer(0));
    }
    // A sound store answers one row, "ok"; otherwise the first row describes a problem, so damage
    // that the check can report gives false, not an error.
    bool healthy = TRY(first_text(connection, "PRAGMA quick_check")) == "ok";
    // The summary names the system it runs on; this program runs on Linux.
    return nlohmann::json{{"appVersion", diagnostic_app_version},
                          {"counts", std::move(counts)},
                          {"databaseHealthy", healthy},
                          {"includesPrivateContent", false},
                          {"platform", "linux"}};
}

}  // namespace tovik::data_safety
