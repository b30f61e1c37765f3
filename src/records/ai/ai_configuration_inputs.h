#pragma once
// How steps and accounts run their AI work: one plan step's execution configuration,
// one layer of the account or responsibility execution defaults, and the connection to
// a text-model provider. The readers take the free-form JSON members and the texts of
// the vocabularies unchecked; the commands judge them.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "records/engine/record_declaration.h"

namespace tovik::records {

// Input of `save_step_execution_configuration`.
struct SaveStepConfigurationInput {
    std::string worker_id;
    std::string plan_step_id;
    std::string step_type;
    std::string capability_id;
    std::optional<std::string> skill_id;
    std::optional<std::string> provider_id;
    std::optional<std::string> model_id;
    std::optional<std::string> access_route;
    std::optional<std::string> credential_reference;  // a saved account's id, never a key
    std::optional<std::string> prompt_id;
    std::optional<int64_t> prompt_version;
    std::optional<std::string> prompt_customization_mode;
    nlohmann::json parameters;
    nlohmann::json budget_policy;
    nlohmann::json retry_policy;
    nlohmann::json fallback_chain;
    std::optional<std::string> approval_policy;
};

// Input of `save_ai_execution_default`.
struct SaveExecutionDefaultInput {
    std::string scope_type;  // "account" or "responsibility", checked by the command
    std::optional<std::string> scope_id;
    std::string capability_id;
    std::optional<std::string> provider_id;
    std::optional<std::string> model_id;
    std::optional<std::string> access_route;
    std::optional<std::string> credential_reference;
    std::optional<std::string> prompt_id;
    std::optional<int64_t> prompt_version;
    nlohmann::json parameters;
    nlohmann::json budget_policy;
    nlohmann::json fallback_chain;
};

// Input of `save_claude_provider_configuration` and `save_openai_provider_configuration`.
// `api_key` is the secret the user typed; it must reach only the credential store.
struct TextConfigurationInput {
    std::optional<std::string> id;  // none saves a new connection
    std::optional<std::string> display_name;
    std::string api_key;
    std::optional<int64_t> expected_revision;
    std::optional<std::string> general_model;
};

const RecordSpec& record_spec(std::type_identity<SaveStepConfigurationInput>);
const RecordSpec& record_spec(std::type_identity<SaveExecutionDefaultInput>);
const RecordSpec& record_spec(std::type_identity<TextConfigurationInput>);

}  // namespace tovik::records
