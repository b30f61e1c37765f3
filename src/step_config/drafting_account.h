#pragma once
// The AI account that pays for the drafts of an installed task's drafting action
// (seller messages, tailored résumés and cover letters): it must be chosen for the task
// and still be a ready account of the resolved provider.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::step_config {

struct DraftingStep {
    std::string plan_step_id;
    nlohmann::json configuration;  // the plan step's `configuration`, null when it has none
};

// The plan step that carries the action with its configuration, or the sentence that
// tells the user what to do (or a store error's text). With a run id the account is the
// one frozen for the run. Uses the caller's connection and transaction.
Result<DraftingStep> resolve_drafting_action_account(store::Database& connection, std::string_view worker_id,
                                                     const std::optional<std::string>& run_id,
                                                     std::string_view worker_step_id, std::string_view action_type);

}  // namespace tovik::step_config
