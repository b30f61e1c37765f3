#pragma once
// The question-sharing tables of the agent interface: grants, recurring links and their
// deliveries, the view that matches questions to links, and the triggers that withdraw
// a grant when its question stops being the question that was shared.

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::agents {

// Two batches: agent_question_grants with retire_agent_question and
// retire_finished_run_questions; then, only when the first succeeded,
// agent_question_links, idx_agent_links_worker, agent_matching_questions,
// agent_question_deliveries, retire_linked_question_grants and retire_reassigned_question.
// No migration number is recorded.
Result<> ensure_agent_question_tables(store::Database& connection);

}  // namespace tovik::agents
