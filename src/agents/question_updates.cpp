#include <sqlite3.h>

#include "agents/question_updates.h"
#include "store/sqlite/database.h"

namespace tovik::agents {

Result<std::vector<store::AgentQuestionSummary>> list_question_updates(const std::filesystem::path& data_dir) {
    auto connection = store::Database::open_with_flags(data_dir / "tovik.sqlite", SQLITE_OPEN_READONLY);
    if (!connection)
        return fail("The task questions could not be loaded.");
    return store::select_question_updates(*connection);
}

}  // namespace tovik::agents
