#pragma once
// The inputs of the AI assistant commands: a marketing AI skill run, a plan node proposed
// from a description, and proposed changes to a node's settings. They skip keys they do
// not declare.

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/engine/record_declaration.h"

namespace tovik::records {

struct MarketingAiSkillInput {
    std::string worker_id;
    std::string skill_id;
    nlohmann::json input;  // the skill's input document; null is a value
    std::optional<std::string> provider_kind;
    std::optional<std::string> run_id;
};

struct NodeBuilderAiInput {
    std::string description;
    std::vector<std::string> available_functions;  // node function ids the proposal may use
    std::optional<std::string> worker_id;
};

// One setting of a plan step that the proposal may change.
struct NodeEditableFieldInput {
    std::string key;
    std::string label;
    std::string field_type;
    std::vector<std::string> options;
    nlohmann::json current_value;  // null when unset
};

struct NodeSettingsAiInput {
    std::string instruction;
    std::string step_type;
    std::vector<NodeEditableFieldInput> editable_fields;
    std::optional<std::string> worker_id;
};

const RecordSpec& record_spec(std::type_identity<MarketingAiSkillInput>);
const RecordSpec& record_spec(std::type_identity<NodeBuilderAiInput>);
const RecordSpec& record_spec(std::type_identity<NodeEditableFieldInput>);
const RecordSpec& record_spec(std::type_identity<NodeSettingsAiInput>);

}  // namespace tovik::records
