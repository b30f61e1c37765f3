/*
 * Models the registry as one root struct that owns six lists by value. Records refer to one
 * another by text ids and version numbers, not pointers, so a list can be copied or reordered
 * without breaking a link. Whoever fills the registry must keep those ids consistent, because the
 * types do not tie them together.
 */
#pragma once
// The AI foundation registry that `get_ai_foundation_registry` answers: the provider
// adapters, the model catalogue, the output kinds, the context categories, the built-in
// skills and their prompt templates. Written only.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/engine/record_declaration.h"

namespace tovik::records {

// The flags start at false, so an adapter claims nothing until it is filled in.
struct AiAdapter {
    std::string id;
    std::string name;
    std::string adapter_kind;
    bool production_ready = false;
    bool supports_replay = false;
};

// Costs are US dollars per million tokens; a non-finite cost is written as null.
struct AiModel {
    std::string provider_id;
    std::string model_id;
    std::string name;
    // Plain strings, unlike the registry's own capabilities, which are AiOutputKind records.
    std::vector<std::string> capabilities;
    bool structured_output = false;
    bool tool_calling = false;
    bool vision = false;
    bool image_input = false;
    bool audio_input = false;
    std::vector<std::string> generated_output_types;
    bool streaming = false;
    // No value is distinct from a limit of 0, so test for presence before comparing.
    std::optional<uint64_t> context_limit;
    // At 3.0, an input of 2,000,000 tokens costs 2 x 3.0 = 6 dollars.
    std::optional<double> input_cost_per_million;
    std::optional<double> output_cost_per_million;
    std::string pricing_status;
    bool enabled = false;
    bool deterministic_structured_work = false;
    bool low_latency = false;
    bool high_quality_reasoning = false;
};

struct AiOutputKind {
    std::string id;
    std::string name;
    std::string output_kind;
    bool consequential_output_allowed = false;
};

struct AiContextSource {
    std::string id;
    std::string name;
    bool requires_explicit_approval = false;
    bool reusable_when_approved = false;
};

struct AiSkillDefinition {
    std::string id;
    uint32_t version = 0;
    std::string purpose;
    std::vector<std::string> required_capabilities;
    // A json member left unset holds null, not an empty object.
    nlohmann::json input_schema;
    nlohmann::json output_schema;
    std::vector<std::string> required_context_sources;
    std::vector<std::string> optional_context_sources;
    // Together with prompt_version this corresponds to the id and version of an AiPromptTemplate,
    // whose skill_id points back.
    std::string prompt_id;
    uint32_t prompt_version = 0;
    bool grounding_required = false;
    std::vector<std::string> validation_rules;
    uint32_t max_retries = 0;
    std::string fallback_behavior;
    std::string default_model_policy;
    std::string cost_preference;
    std::string latency_preference;
    std::vector<std::string> fixtures;
    bool may_feed_consequential_actions = false;
};

struct AiPromptTemplate {
    std::string id;
    uint32_t version = 0;
    std::string purpose;
    std::string skill_id;
    std::string capability;
    std::vector<std::string> input_variables;
    nlohmann::json output_schema;
    nlohmann::json model_requirements;
    std::string grounding_instructions;
    std::string policy_instructions;
    bool enabled = false;
    bool deprecated = false;
    std::string template_text;  // written under the key `template`
};

// Element types are declared above, so a new nested record type belongs before this struct.
struct AiFoundationRegistry {
    std::vector<AiAdapter> providers;
    std::vector<AiModel> models;
    std::vector<AiOutputKind> capabilities;
    std::vector<AiContextSource> context_categories;
    std::vector<AiSkillDefinition> skills;
    std::vector<AiPromptTemplate> prompts;
};

// Argument-dependent lookup finds these overloads from other namespaces, because the record type
// inside std::type_identity brings in its own namespace.
const RecordSpec& record_spec(std::type_identity<AiAdapter>);
const RecordSpec& record_spec(std::type_identity<AiModel>);
const RecordSpec& record_spec(std::type_identity<AiOutputKind>);
const RecordSpec& record_spec(std::type_identity<AiContextSource>);
const RecordSpec& record_spec(std::type_identity<AiSkillDefinition>);
const RecordSpec& record_spec(std::type_identity<AiPromptTemplate>);
const RecordSpec& record_spec(std::type_identity<AiFoundationRegistry>);

}  // namespace tovik::records
