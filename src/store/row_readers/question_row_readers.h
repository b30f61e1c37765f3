#pragma once
// The question updates query and its row reader: the open and answered questions of all
// tasks as the page lists them.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "records/engine/record_declaration.h"
#include "store/sqlite/database.h"
#include "store/sqlite/statement.h"
#include "support/result.h"

namespace tovik::store {

// One question as the question updates list it.
struct AgentQuestionSummary {
    std::string id;
    std::string worker_id;
    std::string worker_name;
    bool blocks_worker = false;
    std::string question;
    std::string status;  // "open" or "answered"
    std::int64_t updated_at = 0;  // resolution time, else creation time
    bool suggestion_ready = false;  // an outside agent's suggested answer waits
    std::optional<std::string> draft_id;  // the message draft that raised the question
};

const records::RecordSpec& record_spec(std::type_identity<AgentQuestionSummary>);

// One row whose columns are: 0 q.id, 1 q.worker_id, 2 w.name, 3 q.question, 4 q.status,
// 5 the update time, 6 whether a grant holds a suggestion, 7 the draft id (NULL unless
// the query found the question raised by a message draft) and 8 q.blocks_worker, read in
// that order. The two flags are INTEGERs, true when not 0.
Result<AgentQuestionSummary> read_question_update_row(const Row& row);

// Every question that is not dismissed and is open or answered, newest first (resolution
// time, else creation time), then by id, read on the caller's `connection`. Fails with the
// store's text of the statement or the first bad row.
Result<std::vector<AgentQuestionSummary>> select_question_updates(Database& connection);

}  // namespace tovik::store
