/*
 * Checks the input of an AI skill against the skill's input schema, then applies extra rules for
 * the missing-information detector and the message composer. These rules append to the same issue
 * list even when the schema check has found problems, so they test types before reading values. A
 * single issue is enough to make the outcome missing_information; there is no retryable outcome
 * here.
 */
#include "ai/skills/skill_preflight.h"

#include <algorithm>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "json/value_helpers.h"

#include "ai/json_schema.h"
#include "ai/skills/skill_output_validation.h"

namespace tovik::ai::skills {

namespace {

using nlohmann::json;

void add_preflight_issue(std::vector<records::AiValidationIssue>& issues, std::string category, std::string path,
         std::string message) {
    // Not retryable: the problem lies in the input, which a new answer would not change.
    issues.push_back({std::move(category), std::move(path), std::move(message), false});
}

// Elements without a readable fact id are left out, and duplicates collapse in the set.
std::set<std::string> fact_ids_of(const json& list) {
    std::set<std::string> ids;
    if (list.is_array())
        for (const json& element : list)
            if (auto id = object_fact_id(element))
                ids.insert(*id);
    return ids;
}

void check_detector_input(const json& input, std::vector<records::AiValidationIssue>& issues) {
    const json& scopes = tovik::json::member_or_null(input, "allowed_answer_scopes");
    // A list that is missing, empty or without a text fails alike.
    bool any_scope = scopes.is_array() && std::ranges::any_of(scopes, &json::is_string);
    if (!any_scope)
        add_preflight_issue(issues, "answer_scope", "$.allowed_answer_scopes", "At least one answer scope must be allowed");
    std::set<std::string> available = fact_ids_of(tovik::json::member_or_null(input, "available_facts"));
    std::set<std::string> answered = fact_ids_of(tovik::json::member_or_null(input, "previous_answers"));
    const json& requirement = tovik::json::member_or_null(input, "deterministic_requirement");
    if (!requirement.is_null()) {
        std::optional<std::string> id = object_fact_id(requirement);
        // The id is tested before it is looked up. A requirement for "budget" is refused as
        // already answered when "budget" stands in available_facts or previous_answers, since
        // nothing would be left to ask.
        if (!id || id->empty())
            add_preflight_issue(issues, "requirement_grounding", "$.deterministic_requirement.fact_id",
                "A deterministic requirement needs a stable fact identifier");
        else if (available.contains(*id) || answered.contains(*id))
            add_preflight_issue(issues, "already_answered", "$.deterministic_requirement",
                "The deterministic requirement is already satisfied");
    }
    if (const json& restrictions = tovik::json::member_or_null(input, "policy_restrictions"); restrictions.is_array()) {
        for (const json& restriction : restrictions) {
            const json& prohibited = tovik::json::member_or_null(restriction, "prohibited");
            // Only restrictions with prohibited set to true need an id; a flag that is missing or
            // not a boolean counts as no prohibition.
            if (!prohibited.is_boolean() || !prohibited.get<bool>())
                continue;
            const json& id = tovik::json::member_or_null(restriction, "id");
            if (!id.is_string() || id.get_ref<const std::string&>().empty())
                add_preflight_issue(issues, "policy", "$.policy_restrictions", "A policy prohibition needs a stable identifier");
        }
    }
}

void check_message_input(const json& input, std::vector<records::AiValidationIssue>& issues) {
    // Without declared source references this set stays empty, so each fact then becomes an issue.
    std::set<std::string> allowed;
    if (const json& refs = tovik::json::member_or_null(input, "source_references"); refs.is_array())
        for (const json& ref : refs)
            if (ref.is_string())
                allowed.insert(ref.get<std::string>());
    for (std::string_view key : {"relevant_facts", "approved_user_facts"}) {
        const json& facts = tovik::json::member_or_null(input, key);
        if (!facts.is_array())
            continue;
        for (std::size_t index = 0; index < facts.size(); ++index) {
            const json& source = tovik::json::member_or_null(facts[index], "sourceId");
            // Type first, then emptiness, then the lookup, because get_ref throws on a value that
            // is not a text.
            bool declared = source.is_string() && !source.get_ref<const std::string&>().empty() &&
                            allowed.contains(source.get<std::string>());
            if (!declared)
                add_preflight_issue(issues, "source_allowlist", "$." + std::string(key) + "[" + std::to_string(index) + "].source_id",
                    "Every factual input needs a declared source reference");
        }
    }
    const json& limit = tovik::json::member_or_null(input, "maximum_output_length");
    // The integer test comes first: it refuses 12.5, which get would cut to 12, and null, on which
    // get would throw. 1 and 1500 pass, 0 and 1501 do not. The upper end equals the message_body
    // limit in the composer's output schema.
    bool in_range = limit.is_number_integer() && limit.get<std::int64_t>() >= 1 && limit.get<std::int64_t>() <= 1500;
    if (!in_range)
        add_preflight_issue(issues, "length", "$.maximum_output_length", "Choose an output limit between 1 and 1500 characters");
}

}  // namespace

records::AiValidationResult preflight_ai_skill_input(const records::AiSkillDefinition& skill, const json& input) {
    records::AiValidationResult result;
    validate_json_schema(skill.input_schema, input, "$", result.issues);
    if (skill.id == "missing-information-detector")
        check_detector_input(input, result.issues);
    else if (skill.id == "grounded-message-composer")
        check_message_input(input, result.issues);
    result.outcome = result.issues.empty() ? records::AiValidationOutcome::valid
                                           : records::AiValidationOutcome::missing_information;
    return result;
}

}  // namespace tovik::ai::skills
