/*
 * Joins each built-in prompt template with a row of a static table, matched by exact skill id, to
 * form the skill's definition. The template supplies the purpose, capability, output schema and
 * prompt identity; the row supplies context sources, validation rules, retries, fallback and
 * fixtures. An id without a row gets general defaults instead of an error. The table and the lists
 * it draws on are built on first use, then only read and copied into each definition.
 */
#include "ai/skills/skill_definitions.h"

#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

#include "ai/skills/skill_templates.h"

namespace tovik::ai::skills {

namespace {

using Texts = std::vector<std::string>;

// Used by the planner, editor, extraction, classification and summarization rows, and by ids
// without a row that lack the "grounded-" prefix.
const Texts& general_fixtures() {
    static const Texts value = {"happy_path", "malformed", "missing_context", "policy_failure"};
    return value;
}
// Shared by the job document and marketing rows, and the default for a "grounded-" id that has no
// row.
const Texts& grounded_fixtures() {
    static const Texts value = {"happy_path",  "conflicting_sources", "unsupported_claim", "malformed",
                                       "provider_error", "provider_timeout", "replayed_success"};
    return value;
}
// Used by the message composer row alone. That id also starts with "grounded-", but the prefix
// counts only when no row is found.
const Texts& message_fixtures() {
    static const Texts value = {"seller_inquiry",   "no_seller_name",        "known_repairs",
                                      "availability_available", "availability_missing", "unsupported_price",
                                      "invented_inspection",    "purchase_promise",     "shorter_revision",
                                      "unsupported_revision",   "malformed",            "malformed_provider_json",
                                      "provider_error",         "provider_timeout",     "replayed_success"};
    return value;
}
const Texts& detector_fixtures() {
    static const Texts value = {"no_information_missing", "deterministic_requirement", "ambiguous_multiple",
                                       "safe_alternative",       "policy_blocked",            "invalid_answer",
                                       "malformed",              "provider_error",            "provider_timeout",
                                       "replayed_success"};
    return value;
}

// One table line, filled by position. The id and fallback are views, so they must refer to text
// that outlives the table, as string literals do. The source and rule lists are copied into the
// row, while fixtures is a pointer and must lead to a static list, not to a temporary.
struct SkillRow {
    std::string_view id;
    Texts required_sources;
    Texts optional_sources;
    Texts validation_rules;
    std::uint32_t max_retries;
    std::string_view fallback;
    const Texts* fixtures;
    bool consequential;
};

// Also the default for ids without a row, so a change here reaches more than the three table rows
// that name it.
const Texts& general_optional() {
    static const Texts value = {"previous_task_outputs", "current_webpage_content"};
    return value;
}
const Texts& marketing_optional() {
    static const Texts value = {"brand_profile", "business_profile", "previous_task_outputs"};
    return value;
}
const Texts& conversation_optional() {
    static const Texts value = {"approved_standard_answers", "task_profile", "conversation_history"};
    return value;
}
// For the planners and the settings editor, whose rows name no context sources; "review_only"
// stands where the other general skills have "grounding".
const Texts& review_only_rules() {
    static const Texts value = {"schema", "review_only", "credential_free"};
    return value;
}
// Also the rule set for ids without a row.
const Texts& grounding_rules() {
    static const Texts value = {"schema", "grounding"};
    return value;
}
// Shares its first three rules with the marketing set; only the last differs,
// "career_evidence_only" here and "human_review" there.
const Texts& career_rules() {
    static const Texts value = {"schema", "source_allowlist", "claim_grounding", "career_evidence_only"};
    return value;
}
const Texts& marketing_rules() {
    static const Texts value = {"schema", "source_allowlist", "claim_grounding", "human_review"};
    return value;
}

// Values follow the member order of SkillRow. The two source lists and the rules have the same
// type, so swapping them still compiles. An id must match the template's skill id exactly, or that
// skill silently takes the general defaults. The skills with two retries are the planners, the
// editor, extraction, classification and summarization; the others get one. The last value is true
// for the message composer and the marketing skills only.
const std::vector<SkillRow>& skill_rows() {
    static const std::vector<SkillRow> rows = {
        {"node-configuration-planner", {}, {}, review_only_rules(), 2, "compatible_provider_only", &general_fixtures(), false},
        {"campaign-configuration-planner", {}, {}, review_only_rules(), 2, "compatible_provider_only", &general_fixtures(), false},
        {"node-settings-editor", {}, {}, review_only_rules(), 2, "compatible_provider_only", &general_fixtures(), false},
        {"structured-extraction", {"current_stage_inputs"}, general_optional(), grounding_rules(), 2,
         "compatible_provider_only", &general_fixtures(), false},
        {"classification", {"current_stage_inputs"}, general_optional(), grounding_rules(), 2,
         "compatible_provider_only", &general_fixtures(), false},
        {"summarization", {"current_stage_inputs"}, general_optional(), grounding_rules(), 2,
         "compatible_provider_only", &general_fixtures(), false},
        {"grounded-message-composer", {"current_stage_inputs"}, conversation_optional(),
         {"schema", "source_allowlist", "claim_grounding", "message_policy", "human_review"}, 1,
         "pause_without_template_substitution", &message_fixtures(), true},
        {"missing-information-detector", {"current_stage_inputs", "action_requirements", "policy_constraints"},
         conversation_optional(),
         {"schema", "missing_information", "requirement_grounding", "minimal_question", "answer_scope"}, 1,
         "deterministic_requirement_or_pause", &detector_fixtures(), false},
        {"grounded-resume-tailor", {"current_stage_inputs", "candidate_profile"}, {}, career_rules(), 1,
         "compatible_provider_only", &grounded_fixtures(), false},
        {"grounded-cover-letter-writer", {"current_stage_inputs", "candidate_profile"}, {}, career_rules(), 1,
         "compatible_provider_only", &grounded_fixtures(), false},
        {"grounded-brand-brief-builder", {"current_stage_inputs"}, marketing_optional(), marketing_rules(), 1,
         "compatible_provider_only", &grounded_fixtures(), true},
        {"grounded-content-planner", {"current_stage_inputs"}, marketing_optional(), marketing_rules(), 1,
         "compatible_provider_only", &grounded_fixtures(), true},
        {"grounded-marketing-content-composer", {"current_stage_inputs"}, marketing_optional(), marketing_rules(), 1,
         "compatible_provider_only", &grounded_fixtures(), true},
    };
    return rows;
}

}  // namespace

// Takes the template by value so that its larger parts can be moved out.
records::AiSkillDefinition skill_definition_from_template(records::AiPromptTemplate prompt,
                                                          const nlohmann::json& detector_input_schema) {
    records::AiSkillDefinition definition;
    // Has to be set first: both the input schema choice and the table search below read
    // definition.id.
    definition.id = prompt.skill_id;
    definition.version = 1;
    definition.purpose = std::move(prompt.purpose);
    definition.required_capabilities = {std::move(prompt.capability)};
    definition.input_schema = skill_input_schema(definition.id, detector_input_schema);
    definition.output_schema = std::move(prompt.output_schema);
    definition.prompt_id = std::move(prompt.id);
    definition.prompt_version = prompt.version;
    // Set for every skill, even those whose validation rules do not include "grounding".
    definition.grounding_required = true;
    definition.default_model_policy = "capability_router";
    definition.cost_preference = "balanced";
    definition.latency_preference = "interactive";

    // The row accessor returns a reference to one static vector, so the iterator stays valid and
    // can be compared with the end taken from a second call.
    auto row = std::ranges::find(skill_rows(), std::string_view(definition.id), &SkillRow::id);
    if (row != skill_rows().end()) {
        definition.required_context_sources = row->required_sources;
        definition.optional_context_sources = row->optional_sources;
        definition.validation_rules = row->validation_rules;
        definition.max_retries = row->max_retries;
        definition.fallback_behavior = row->fallback;
        // Copies the list behind the pointer, so later changes to the definition leave the shared
        // fixtures alone.
        definition.fixtures = *row->fixtures;
        definition.may_feed_consequential_actions = row->consequential;
    } else {
        // These defaults equal the structured-extraction row except for the fixtures, which depend
        // on the id's prefix. A "grounded-" id without a row gets the grounded fixtures, yet still
        // two retries and the plain grounding rules.
        definition.required_context_sources = {"current_stage_inputs"};
        definition.optional_context_sources = general_optional();
        definition.validation_rules = grounding_rules();
        definition.max_retries = 2;
        definition.fallback_behavior = "compatible_provider_only";
        definition.fixtures = definition.id.starts_with("grounded-") ? grounded_fixtures() : general_fixtures();
        // A new skill whose output may feed consequential actions therefore needs its own row with
        // the flag set; the defaults never grant it.
        definition.may_feed_consequential_actions = false;
    }
    return definition;
}

// Templates are moved into the conversion one by one and not read again. The detector schema is
// passed by reference to each conversion, though only the detector's definition takes it up.
std::vector<records::AiSkillDefinition> built_in_skill_definitions(const nlohmann::json& detector_input_schema) {
    std::vector<records::AiSkillDefinition> definitions;
    for (records::AiPromptTemplate& prompt : built_in_ai_skills())
        definitions.push_back(skill_definition_from_template(std::move(prompt), detector_input_schema));
    return definitions;
}

}  // namespace tovik::ai::skills
