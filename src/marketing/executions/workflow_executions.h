#pragma once
// Marketing workflow executions: the durable record of one piece of marketing work through
// one stage (brand brief, content plan, drafts) and its review. A run creates or resumes
// one, records what it left for review, waits for approval or fails it. Every new
// execution gets one numbered occurrence in the worker's active campaign.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "support/result.h"

namespace tovik::store {
class Database;
}

namespace tovik::marketing {

struct ExecutionStart {
    std::string worker_id;
    std::string trigger_type;  // "campaign" runs never resume an execution
    std::optional<std::int64_t> scheduled_for;
    std::string stage;
    std::optional<std::string> draft_id;  // a revision continues the execution of its draft
};

// The execution to work on: the one that produced the draft being revised, a resumable one
// of the same stage (or the next stage after an approved brief or plan), or a new one with
// its occurrence, chosen and created in one immediate transaction. Opens its own connection.
Result<std::string> start_or_resume_marketing_execution(const ExecutionStart& start);

// Records the stage's reviewable item for the run and puts the execution and its
// occurrence in 'waiting_for_approval'. Inside the caller's transaction.
Result<> mark_marketing_execution_waiting(store::Database& connection, std::string_view execution_id,
                                          std::string_view worker_id, std::string_view worker_run_id,
                                          std::string_view stage, const std::optional<std::string>& draft_id);

// Fails the execution with `message` and then its occurrence (two statements).
Result<> fail_marketing_execution(std::string_view execution_id, std::string_view stage, std::string_view message);

// The run of a still running execution was stopped or ended meanwhile, and no later step
// of it will end the execution: the execution and its occurrences not yet ended are
// cancelled with `message`, in one transaction of its own on the caller's connection. An
// execution that another way already ended (a restart's repair fails it) or that the run
// only resumed keeps its status. Requires: `connection` has no open transaction.
Result<> end_marketing_execution_of_ended_run(store::Database& connection, std::string_view execution_id,
                                              std::string_view message);

// The draft of the execution's newest item that names a draft, or none.
Result<std::optional<std::string>> latest_execution_draft_id(store::Database& connection,
                                                             std::string_view execution_id);

// The first artifact of a workspace's `artifacts` of that type, or nullptr.
const nlohmann::json* find_brand_brief_artifact(const nlohmann::json& artifacts);
const nlohmann::json* find_content_plan_artifact(const nlohmann::json& artifacts);

}  // namespace tovik::marketing
