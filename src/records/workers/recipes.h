#pragma once
// A worker's recipe: the plain-language definition of a task as the user agreed to it,
// with its stages, phases and the approval settings of each stage. The recipe is stored
// as the text the user interface sent (`recipe_json`) and only ever read here; nothing in
// the program writes one.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/engine/record_declaration.h"

namespace tovik::records {

// The approval mode of one stage and its rules for automatic actions.
struct CapabilityPolicy {
    std::string approval_mode;  // "automatic", "ask_every_time" or "automatic_within_rules"
    nlohmann::json rules;
};

// How a stage prepares the text of a message.
struct MessageGenerationStrategy {
    std::string strategy;  // "ai_generated", "fixed_message" or "template_adaptation"
    nlohmann::json config;
};

// Descriptions, for people, of the five steps of a stage's action.
struct ExecutionPipeline {
    std::string generate;
    std::string validate;
    std::string execute;
    std::string observe;
    std::string continue_with;
};

// One action of the task, performed with one capability. Only JSON kinds are checked
// when read; the recipe check judges the values.
struct RecipeStage {
    std::string id;
    std::string capability_id;
    std::optional<std::string> action_contract_id;
    std::optional<std::string> provider;
    std::string summary;
    nlohmann::json inputs;
    nlohmann::json outputs;
    nlohmann::json conditions;
    std::optional<std::string> approval_policy;
    nlohmann::json retry_behavior;
    std::optional<std::string> failure_behavior;
    nlohmann::json implementation;
    std::optional<CapabilityPolicy> capability_policy;
    std::optional<MessageGenerationStrategy> message_strategy;
    std::optional<ExecutionPipeline> execution_pipeline;
};

// A named group of stages that the user sees.
struct ResponsibilityPhase {
    std::string id;
    std::string title;
    std::string summary;
    std::vector<std::string> stage_ids;
};

struct TaskRecipe {
    std::string id;
    uint32_t version = 0;
    std::string name;
    std::string purpose;
    std::string starting_path;  // entry path and kind of task joined by "."
    nlohmann::json trigger;
    nlohmann::json schedule;
    std::vector<RecipeStage> stages;
    std::vector<std::string> connections;  // browser profile ids
    nlohmann::json inputs;
    nlohmann::json outputs;
    std::string approval_policy;
    nlohmann::json notification_policy;
    nlohmann::json error_policy;
    std::vector<std::string> capability_requirements;
    std::string availability_state;  // "ready", "requires_setup" or "planned"
    std::optional<std::string> configuration_state;
    std::vector<ResponsibilityPhase> phases;
    nlohmann::json recommended_settings;
};

const RecordSpec& record_spec(std::type_identity<CapabilityPolicy>);
const RecordSpec& record_spec(std::type_identity<MessageGenerationStrategy>);
const RecordSpec& record_spec(std::type_identity<ExecutionPipeline>);
const RecordSpec& record_spec(std::type_identity<RecipeStage>);
const RecordSpec& record_spec(std::type_identity<ResponsibilityPhase>);
const RecordSpec& record_spec(std::type_identity<TaskRecipe>);

}  // namespace tovik::records
