#pragma once
// The tables of information requests: the questions runs ask, the answers kept for
// future tasks with their history, and the workflow-question links and permissions.

#include <string_view>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::questions {

// worker_information_requests with idx_information_requests_worker_status (first
// columns only).
std::string_view worker_information_requests_ddl();
// responsibility_memories with the per-worker and the global unique key indexes.
std::string_view responsibility_memories_ddl();
// responsibility_memory_versions with idx_responsibility_memory_versions_memory.
std::string_view responsibility_memory_versions_ddl();

// workflow_question_attempts, workflow_agent_permissions, the trigger
// forget_workflow_agent_permission, the view authorized_workflow_answers and the trigger
// close_workflow_questions_on_run_end. Runs after the agent question tables, which the
// permission table and the view refer to.
Result<> ensure_workflow_question_schema(store::Database& connection);

}  // namespace tovik::questions
