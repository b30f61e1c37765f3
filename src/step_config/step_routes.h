#pragma once
// The small pieces that every reader of a step's AI route shares: which step types draft
// with which skill, the layered pick of one setting, the budget ceilings, the saved
// configuration of a step, the plan a run uses, and whether a worker came from the task
// library. The store helpers use the caller's connection and open no transaction.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "ai/skills/skill_sets.h"
#include "store/sqlite/database.h"
#include "store/app_tables/library_installations.h"
#include "support/result.h"

namespace tovik::step_config {

// The skill, capability and built-in prompt name of the seven AI step types.
struct AiStepBinding {
    std::string_view skill_id;
    std::string_view capability_id;
    std::string_view prompt_name;
};

// None for every step type without an AI skill (compared exactly).
std::optional<AiStepBinding> ai_step_skill_binding(std::string_view step_type);

// The seven skills of the bound step types.
using ai::skills::is_grounded_skill_id;

// The six budget keys with their ceilings: maxInputTokens 4000, maxOutputTokens 600,
// maxAttempts 2, timeoutMs 20000 (non-negative integers only), maxRequestCostUsd 0..0.05
// and maxOperationCostUsd 0..0.12 (any number, as a double); anything else is null.
nlohmann::json clamp_ai_limits(const nlohmann::json& budget_policy);

// The value of `key` from the first layer that holds a meaningful one (not null, "", []
// or {}; false and 0 count), with "step_override", "responsibility_default" or
// "account_default"; otherwise `automatic` with "tovik_automatic". A layer that is not
// an object never counts.
std::pair<nlohmann::json, std::string> pick_layered_value(std::string_view key, const nlohmann::json& step,
                                                          const nlohmann::json& responsibility,
                                                          const nlohmann::json& account, nlohmann::json automatic);

// The saved configuration of one plan step as its camelCase view (JSON columns parsed,
// {} or [] when unreadable); an empty object when the step has none.
Result<nlohmann::json> load_step_execution_configuration(store::Database& connection, std::string_view worker_id,
                                                         std::string_view plan_step_id);

using store::worker_has_library_installation;

// The plan the run uses (its plan version, else the worker's active one); none when the
// worker has no plan version. Fails with the sentences of a missing worker, a run of
// another worker, a missing plan version and a plan that is not JSON.
Result<std::optional<nlohmann::json>> read_worker_run_plan(store::Database& connection, std::string_view worker_id,
                                                           const std::optional<std::string>& run_id);

}  // namespace tovik::step_config
