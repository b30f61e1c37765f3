/*
 * Turns a caller's request into one the missing-information detector can run, in place, and
 * describes the detector's input as a JSON Schema. The preparation first looks at the input to
 * decide whether a provider's judgement is needed, then fills in absent context categories, then
 * lowers the policy limits. The decision reads the same input keys that the schema lists, so a key
 * renamed in one place has to be renamed in the other. Apart from the clock read for added context
 * items, the result depends only on the request passed in.
 */
#include "questions/missing_information_request.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "json/value_helpers.h"
#include "questions/missing_information_detection.h"
#include "store/time_and_ids/clock.h"

namespace tovik::questions {

namespace {

constexpr std::string_view k_detector_skill = "missing-information-detector";

// Runs the cheap checks first and returns at the first that settles the matter; facts are counted
// only when nothing is fixed or prohibited. A member that is absent or of the wrong type counts as
// not given, so malformed input leads to an answer here and not to an exception.
bool needs_no_model(const nlohmann::json& input) {
    const nlohmann::json* fixed = json::object_member(input, "deterministic_requirement");
    if (fixed && !fixed->is_null())
        return true;
    const nlohmann::json* restrictions = json::object_member(input, "policy_restrictions");
    if (restrictions && restrictions->is_array() &&
        std::ranges::any_of(*restrictions, [](const nlohmann::json& restriction) {
            // Only the JSON value true counts as a prohibition; a string such as "true" does not
            // match.
            const nlohmann::json* prohibited = json::object_member(restriction, "prohibited");
            return prohibited && *prohibited == true;
        }))
        return true;
    // With no required facts nothing can be missing, so there is nothing for a model to weigh.
    const nlohmann::json* required = json::object_member(input, "required_facts");
    if (!required || !required->is_array() || required->empty())
        return true;
    std::set<std::string> available = collect_fact_ids(input, "available_facts");
    std::set<std::string> answered = collect_fact_ids(input, "previous_answers");
    std::int64_t missing = 0;
    // The count is threaded through the helper, which returns it raised or unchanged. With a, b
    // and c required, a available and b answered, only c counts, so missing is 1 and no model is
    // needed; with b unanswered it is 2 and this returns false.
    for (const auto& fact : *required)
        missing = count_missing_required_fact(available, answered, missing, fact);
    return missing <= 1;
}

// Lowers a limit but never raises one: with most at 2, an unset limit becomes 2, 5 becomes 2, and
// 1 stays 1.
template <class T>
void cap(std::optional<T>& limit, T most) {
    limit = limit ? std::min(*limit, most) : most;
}

// One name gives a plain string, as in {"type": "string"}; several give an array, as in {"type":
// ["string", "null"]}. JSON Schema accepts both forms.
nlohmann::json typed(std::initializer_list<std::string_view> types) {
    if (types.size() == 1)
        return {{"type", *types.begin()}};
    return {{"type", nlohmann::json(std::vector<std::string_view>(types))}};
}

nlohmann::json array_of_objects() { return {{"type", "array"}, {"items", {{"type", "object"}}}}; }

}  // namespace

std::int64_t count_missing_required_fact(const std::set<std::string>& available, const std::set<std::string>& answered,
                                         std::int64_t count, const nlohmann::json& fact) {
    // A fact without a usable id leaves the count alone, since it cannot be matched against either
    // set.
    auto id = fact_id_of(fact);
    if (!id || available.contains(*id) || answered.contains(*id))
        return count;
    return count + 1;
}

void prepare_missing_information_detector_request(records::AiSkillRequest& request) {
    request.skill_id = k_detector_skill;
    // Otherwise provider_kind keeps what the caller set.
    if (needs_no_model(request.input))
        request.provider_kind = "deterministic";
    constexpr std::pair<int, std::string_view> k_required_categories[] = {
        {1, "current_stage_inputs"}, {2, "action_requirements"}, {3, "policy_constraints"}};
    // The number belongs to the category, not to the order of adding: if only action_requirements
    // is absent, the single new item is detector-context-2.
    for (const auto& [number, category] : k_required_categories) {
        if (std::ranges::any_of(request.context, [&](const auto& item) { return item.category == category; }))
            continue;
        records::AiContextItem item;
        item.id = "detector-context-" + std::to_string(number);
        item.category = category;
        // Each added item carries the whole input, so the categories differ in label and id, not
        // in content.
        item.value = request.input;
        item.provenance.source_type = "action_contract";
        // Copies the id set above, so the id has to be assigned first.
        item.provenance.source_id = item.id;
        item.provenance.version = "1";
        item.provenance.timestamp = store::now_ms();
        item.provenance.user_confirmed = true;
        request.context.push_back(std::move(item));
    }
    records::AiPolicy& policy = request.policy;
    // The integer limits name T because a plain literal is an int and would clash with the type
    // deduced from the optional; the cost literals are already double.
    cap<std::uint64_t>(policy.max_input_tokens, 8000);
    cap<std::uint64_t>(policy.max_output_tokens, 600);
    cap<std::uint32_t>(policy.max_requests, 2);
    cap<std::uint32_t>(policy.max_retries, 1);
    cap(policy.max_request_cost_usd, 0.05);
    cap(policy.max_operation_cost_usd, 0.10);
    cap(policy.max_run_cost_usd, 0.25);
}

nlohmann::json missing_information_detector_input_schema() {
    const nlohmann::json text = typed({"string"});
    const nlohmann::json text_or_null = typed({"string", "null"});
    // One table drives both the properties and the required list. The order here is the order of
    // the required array.
    const std::pair<std::string_view, nlohmann::json> properties[] = {
        {"responsibility_type", text},
        {"responsibility_id", text},
        {"run_id", text_or_null},
        {"current_phase", text},
        {"current_action", text},
        {"action_contract_id", text_or_null},
        {"intended_outcome", text},
        {"available_facts", array_of_objects()},
        {"required_facts", array_of_objects()},
        {"optional_facts", array_of_objects()},
        {"previous_questions", array_of_objects()},
        {"previous_answers", array_of_objects()},
        {"policy_restrictions", array_of_objects()},
        {"allowed_answer_scopes",
         {{"type", "array"},
          {"items", {{"type", "string"}, {"enum", {"use_this_time", "remember_for_future_tasks"}}}}}},
        {"source_references", {{"type", "array"}, {"items", text}}},
        {"blocked_reason", text},
        {"deterministic_requirement", typed({"object", "null"})},
        {"safe_alternatives", array_of_objects()},
    };
    // Explicit empty containers let the loop add to them, and additionalProperties false rejects
    // any key outside the table.
    nlohmann::json schema = {{"type", "object"},
                             {"properties", nlohmann::json::object()},
                             {"required", nlohmann::json::array()},
                             {"additionalProperties", false}};
    for (const auto& [key, property] : properties) {
        schema["properties"][std::string(key)] = property;
        schema["required"].push_back(key);
    }
    return schema;
}

}  // namespace tovik::questions
