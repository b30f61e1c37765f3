#pragma once
// The effective AI configuration of one plan step, frozen per run as
// `resolved_configuration_json`, and the review keys that a prompt test carries.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/engine/record_declaration.h"
#include "support/result.h"

namespace tovik::records {

struct ResolvedAiExecution {
    std::string step_id;
    std::vector<std::string> stage_ids;  // left out of the written form when empty
    std::string provider_id;
    std::optional<std::string> model_id;
    std::string access_route;  // "direct_api"
    std::optional<std::string> credential_reference;
    std::optional<std::string> credential_display_name;
    std::string prompt_id;
    int64_t prompt_version = 0;
    std::optional<std::string> prompt_body;
    // Held as given; null counts as given.
    nlohmann::json parameters;
    nlohmann::json budget_policy;
    nlohmann::json fallback_chain;
    std::string approval_policy;
    std::string execution_location;
    nlohmann::json selection_sources;
    nlohmann::json policy_conflicts;
    nlohmann::json validation;
};

const RecordSpec& record_spec(std::type_identity<ResolvedAiExecution>);

// True unless the configuration's account was chosen for this task: a credential reference
// whose selection source is the step's own override or the task's (responsibility's) default.
bool credential_not_chosen_for_task(const ResolvedAiExecution& execution);

// Which plan step, account and model the user reviewed before a prompt test. Its keys
// stand among the other keys of the prompt test input, not under a key of their own.
struct PromptTestReview {
    std::optional<std::string> expected_account;
    std::optional<std::string> plan_step_id;
    std::optional<std::string> expected_model;
};

const RecordSpec& record_spec(std::type_identity<PromptTestReview>);

// Takes the three review keys from the prompt test input `object` (a JSON object) and
// ignores every other key; a review key whose value is neither a string nor null fails
// with the reader's text.
Result<PromptTestReview> read_prompt_test_review(const nlohmann::json& object);

}  // namespace tovik::records
