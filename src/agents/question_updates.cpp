#include <sqlite3.h>

#include "agents/question_updates.h"
#include "store/database.h"
#include "store/statement.h"

namespace tovik::agents {

namespace {

// The draft id counts only when the question was raised by that message draft: its
// operation names the draft and the missing fact.
constexpr std::string_view question_updates_sql = R"sql(
SELECT q.id, q.worker_id, w.name, q.question, q.status, COALESCE(q.resolved_at, q.created_at),
       g.suggestion_json IS NOT NULL,
       CASE WHEN json_valid(q.context_json) THEN
         CASE WHEN json_extract(q.context_json, '$.resumeKind') = 'message_draft'
               AND json_type(q.context_json, '$.draftId') = 'text'
               AND q.operation_id = 'message-draft:' || json_extract(q.context_json, '$.draftId') || ':'
                                    || q.missing_fact_id
         THEN json_extract(q.context_json, '$.draftId') END END,
       q.blocks_worker
  FROM worker_information_requests q
  JOIN workers w ON w.id = q.worker_id
  LEFT JOIN agent_question_grants g ON g.request_id = q.id
 WHERE q.dismissed = 0 AND q.status IN ('open', 'answered')
 ORDER BY COALESCE(q.resolved_at, q.created_at) DESC, q.id)sql";

}  // namespace

Result<std::vector<store::AgentQuestionSummary>> list_question_updates(const std::filesystem::path& data_dir) {
    auto connection = store::Database::open_with_flags(data_dir / "tovik.sqlite", SQLITE_OPEN_READONLY);
    if (!connection)
        return fail("The task questions could not be loaded.");
    auto statement = TRY(connection->prepare(question_updates_sql));
    return store::list_rows(statement, store::read_question_update_row);
}

}  // namespace tovik::agents
