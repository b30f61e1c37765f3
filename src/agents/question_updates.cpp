#include <sqlite3.h>

#include <chrono>

#include "agents/question_updates.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/database.h"

namespace tovik::agents {

namespace {

// The ordinary wait for another connection's lock: a tool call or the agent server that
// commits beside the window holds the store for a moment.
constexpr int question_updates_busy_timeout_ms = 5000;

}  // namespace

Result<std::vector<store::AgentQuestionSummary>> list_question_updates(const std::filesystem::path& data_dir) {
    auto connection = store::Database::open_with_flags(data_dir / "tovik.sqlite", SQLITE_OPEN_READONLY);
    if (!connection ||
        !store::apply_connection_settings(*connection, std::chrono::milliseconds(question_updates_busy_timeout_ms)))
        return fail("The task questions could not be loaded.");
    return store::select_question_updates(*connection);
}

}  // namespace tovik::agents
