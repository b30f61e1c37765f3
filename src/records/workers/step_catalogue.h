#pragma once
// The compiled-in step catalogue and plan templates as the user interface sees them:
// capabilities, plan step types, action contracts, catalogue cards, templates with their
// default steps, and step types that cannot be placed somewhere. Only ever written.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/engine/record_declaration.h"

namespace tovik::records {

struct StepCapability {
    std::string id;  // "browser.open_page"
    std::string name;
    std::string description;
    std::string availability_state;  // "ready", "planned" or "requires_setup"
    std::string executor;
    std::optional<std::string> required_connection_type;
    bool has_external_side_effects = false;
    std::string approval_behavior;  // "none", "always_ask", "configurable" or "required"
};

struct CompatiblePlanStep {
    std::string display_type;
    uint32_t version = 0;
    std::string title;
    std::string description;
    std::string capability_id;
    std::optional<std::string> action_contract_id;
    std::vector<std::string> required_outputs;
    std::vector<std::string> produces_outputs;
    std::vector<std::string> supported_edits;
    std::vector<std::string> setup_requirements;  // setup codes
    bool singleton = false;
    bool insertable = false;
    bool production_ready = false;
};

struct ActionContract {
    std::string id;
    std::string name;
    std::vector<std::string> required_inputs;
    std::vector<std::string> required_capabilities;
    std::vector<std::string> required_setup;
    std::string completion_behavior;
    std::vector<std::string> allowed_follow_up_actions;
    std::vector<std::string> mutually_exclusive_with;
    bool permanently_requires_approval = false;
    bool supports_message_strategy = false;
    std::vector<std::string> pipeline;
};

struct PlanStepCatalogEntry {
    std::string id;
    uint32_t version = 0;
    std::string family;
    std::string role;
    std::string title;
    std::string description;
    std::string executor;  // "unavailable" when the capability is unknown
    std::vector<std::string> capability_ids;
    std::vector<std::string> accepts;
    std::vector<std::string> produces;
    std::vector<std::string> setup_requirements;
    std::vector<std::string> editable_fields;
    std::string side_effect_level;  // "external_write", "local_write" or "read_only"
    std::vector<std::string> approval_options;
    std::string availability;
    std::string execution_support;  // "executable", "requires_setup" or "configuration_only"
    bool addable = false;
    bool swappable = false;
};

struct PlanTemplateStep {
    std::string id;
    std::string display_type;
    bool required = false;
    bool enabled_by_default = false;
    std::vector<std::string> insertion_after;
    std::optional<std::string> approval_policy;
    nlohmann::json default_configuration;
};

struct PlanTemplate {
    std::string id;
    uint32_t version = 0;
    std::string category;
    std::string name;
    std::string description;
    std::vector<PlanTemplateStep> steps;
    std::vector<std::string> setup_requirements;
};

struct BlockedPlanStep {
    std::string display_type;
    std::string title;
    std::string reason;
    std::string recommendation;
};

const RecordSpec& record_spec(std::type_identity<StepCapability>);
const RecordSpec& record_spec(std::type_identity<CompatiblePlanStep>);
const RecordSpec& record_spec(std::type_identity<ActionContract>);
const RecordSpec& record_spec(std::type_identity<PlanStepCatalogEntry>);
const RecordSpec& record_spec(std::type_identity<PlanTemplateStep>);
const RecordSpec& record_spec(std::type_identity<PlanTemplate>);
const RecordSpec& record_spec(std::type_identity<BlockedPlanStep>);

}  // namespace tovik::records
