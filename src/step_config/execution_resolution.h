#pragma once
// The effective AI execution of one plan step: each setting taken from the step's own
// configuration, the task's (responsibility) default, the account default or the
// automatic choice, with the layer that supplied it, and the state of the AI account
// that results. Only reads, on the caller's connection and inside its transaction.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/ai/ai_execution.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::step_config {

// The record the AI execution coordinator takes as a step's route.
using ResolvedAiExecution = records::ResolvedAiExecution;

// The eighteen keys, optional ones as null and `stageIds` only when it has elements.
nlohmann::json resolved_ai_execution_to_json(const ResolvedAiExecution& execution);

// Reads the JSON form back; fails when a member is missing or of the wrong kind.
Result<ResolvedAiExecution> resolved_ai_execution_from_json(const nlohmann::json& value);

// Requires: the skill and capability of the step's type. A missing, disabled or
// unusable account, model or prompt is no error: it shows in the fields and in
// `validation`. Store failures answer the store's text.
Result<ResolvedAiExecution> resolve_step_ai_execution(store::Database& connection, std::string_view worker_id,
                                                      std::string_view plan_step_id, std::string_view skill_id,
                                                      std::string_view capability_id);

// True unless the account was chosen on the step or as the task's default.
using records::credential_not_chosen_for_task;

// One `ai_execution_defaults` row as a layer object; an empty object without a row.
Result<nlohmann::json> read_ai_execution_default(store::Database& connection, std::string_view scope_type,
                                                 std::string_view scope_id, std::string_view capability_id);

// The model chosen when nothing else chooses: Claude Sonnet 5.5 for "anthropic", GPT-5.6
// Terra for comparison and reasoning, GPT-5.6 Luna otherwise.
std::string automatic_model(std::string_view provider_id, std::string_view capability_id);

}  // namespace tovik::step_config
