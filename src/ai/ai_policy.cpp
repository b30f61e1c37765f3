/*
 * Combines AI limits and permissions from several sources into one policy and decides from it
 * whether a call may go ahead. Policies are merged one after another while their limit layers are
 * only collected; flatten_ai_policy then applies those layers, and check_ai_policy should see its
 * result. An unset limit or an empty allow-list means no restriction, which is why a list emptied
 * by a merge must switch generation off. Context selection is separate: it filters items by the
 * skill's declared sources and their approval. Nothing here keeps changing state between calls.
 */
#include "ai/ai_policy.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "json/value_helpers.h"

namespace tovik::ai {

namespace {

using records::AiPolicy;

// Unset means unlimited: unset with 600 gives 600, 600 with unset stays 600, and 600 with 1200
// stays 600.
template <class T>
void fold(std::optional<T>& accumulated, const std::optional<T>& other) {
    if (!other)
        return;
    // NaN needs its own branch because comparisons with it are false: std::min(NaN, 0.05) would
    // return NaN and the real limit would be lost.
    if constexpr (std::is_floating_point_v<T>) {
        // A value that is not a number gives way to the other side's.
        if (std::isnan(*other))
            return;
        if (!accumulated || std::isnan(*accumulated)) {
            accumulated = other;
            return;
        }
    } else if (!accumulated) {
        accumulated = other;
        return;
    }
    accumulated = std::min(*accumulated, *other);
}

// The twelve limits that policies and limit layers share.
template <class Into, class From>
void fold_limits(Into& into, const From& from) {
    // Works field by field, so a new limit must be added here too, or merging and flattening will
    // ignore it. Allow-lists are handled apart, in merge_policy_allow_lists.
    fold(into.max_cost_usd, from.max_cost_usd);
    fold(into.max_requests, from.max_requests);
    fold(into.max_retries, from.max_retries);
    fold(into.max_tokens, from.max_tokens);
    fold(into.max_input_tokens, from.max_input_tokens);
    fold(into.max_output_tokens, from.max_output_tokens);
    fold(into.max_request_cost_usd, from.max_request_cost_usd);
    fold(into.max_operation_cost_usd, from.max_operation_cost_usd);
    fold(into.max_run_cost_usd, from.max_run_cost_usd);
    fold(into.max_acceptance_session_cost_usd, from.max_acceptance_session_cost_usd);
    fold(into.timeout_ms, from.timeout_ms);
    fold(into.max_latency_ms, from.max_latency_ms);
}

// Answers false when the intersection emptied a list that held entries.
bool intersect(std::vector<std::string>& accumulated, const std::vector<std::string>& incoming) {
    if (incoming.empty())
        return true;
    // An empty list does not restrict anything, so the first list that has entries is taken over
    // whole.
    if (accumulated.empty()) {
        accumulated = incoming;
        return true;
    }
    // Keeps the order of the accumulated list: [a, b] with [b, c] leaves [b]. With [a] and [c]
    // nothing is left, and the false result is the caller's only sign that this empty list does
    // not mean "everything allowed".
    std::erase_if(accumulated, [&](const std::string& entry) { return std::ranges::find(incoming, entry) == incoming.end(); });
    return !accumulated.empty();
}

std::optional<std::uint64_t> count_of(const nlohmann::json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end())
        return std::nullopt;
    return tovik::json::non_negative_integer(*found);
}

std::optional<double> amount_of(const nlohmann::json& object, const char* key) {
    auto found = object.find(key);
    // Whole numbers are accepted as well, so a JSON 1 is read as 1.0; a number inside a string
    // counts as absent.
    if (found == object.end() || !found->is_number())
        return std::nullopt;
    return found->get<double>();
}

records::AiValidationIssue policy_issue(const char* category, const char* path, const char* message) {
    return records::AiValidationIssue{category, path, message, false};
}

}  // namespace

AiPolicy default_system_ai_policy() {
    records::AiPolicyLimitLayer system;
    system.scope_type = "system";
    system.max_requests = 2;
    system.max_retries = 1;
    system.max_input_tokens = 8000;
    system.max_output_tokens = 600;
    system.max_request_cost_usd = 0.05;
    system.max_operation_cost_usd = 0.1;
    system.max_run_cost_usd = 0.25;
    system.timeout_ms = 60000;
    AiPolicy policy;
    // The policy is still blank here, so folding copies the limits of the layer into it.
    fold_limits(policy, system);
    // Set after the fold and on the policy alone, so the layer carries no latency limit.
    policy.max_latency_ms = 120000;
    policy.generation_allowed = true;
    policy.limit_layers.push_back(std::move(system));
    return policy;
}

// Starts from the system policy and replaces values directly instead of merging, because a merge
// cannot raise a limit: 600 output tokens merged with 1200 would stay 600.
AiPolicy marketing_ai_policy() {
    AiPolicy policy = default_system_ai_policy();
    auto tighten = [](auto& limits) {
        limits.max_requests = 1;
        limits.max_retries = 0;
        limits.max_output_tokens = 1200;
        limits.timeout_ms = 45000;
        limits.max_latency_ms = 45000;
    };
    tighten(policy);
    // The system layer needs the same values, since flatten_ai_policy folds it in later. If it
    // kept its 600 output tokens, the raised 1200 would fall back to 600 at that point.
    for (records::AiPolicyLimitLayer& layer : policy.limit_layers)
        if (layer.scope_type == "system")
            tighten(layer);
    policy.human_review_required = true;
    policy.automatic_execution = "draft_only";
    policy.allowed_capabilities = {"grounded_writing"};
    return policy;
}

void merge_policy_allow_lists(AiPolicy& accumulated, const std::vector<std::string>& providers,
                              const std::vector<std::string>& models, const std::vector<std::string>& capabilities) {
    // The pairs hold pointers, so the loop changes the caller's lists although each pair is a
    // copy. The loop goes on after a list is emptied, and generation_allowed is never set back to
    // true here, even if a later merge fills that list again.
    for (auto [list, incoming] : {std::pair{&accumulated.allowed_providers, &providers},
                                  std::pair{&accumulated.allowed_models, &models},
                                  std::pair{&accumulated.allowed_capabilities, &capabilities}})
        if (!intersect(*list, *incoming))
            accumulated.generation_allowed = false;
}

// The order of merging does not affect the smallest limits, but it does decide the order of the
// collected layers. Pass two distinct objects, because a vector must not be given its own range to
// insert.
void merge_ai_policy(AiPolicy& accumulated, const AiPolicy& other) {
    fold_limits(accumulated, other);
    merge_policy_allow_lists(accumulated, other.allowed_providers, other.allowed_models, other.allowed_capabilities);
    if (other.generation_allowed == false)
        accumulated.generation_allowed = false;
    if (other.human_review_required == true)
        accumulated.human_review_required = true;
    accumulated.limit_layers.insert(accumulated.limit_layers.end(), other.limit_layers.begin(), other.limit_layers.end());
}

// A budget that is not a JSON object still appends a "stage" layer, one without limits.
void apply_stage_budget_policy(AiPolicy& accumulated, const nlohmann::json& budget_policy) {
    records::AiPolicyLimitLayer layer;
    layer.scope_type = "stage";
    if (budget_policy.is_object()) {
        // The cap comes before the narrowing cast: 5000000000 becomes 4294967295, where a bare
        // cast would wrap to 705032704.
        if (auto attempts = count_of(budget_policy, "maxAttempts"))
            layer.max_requests = static_cast<std::uint32_t>(std::min<std::uint64_t>(*attempts, UINT32_MAX));
        layer.max_input_tokens = count_of(budget_policy, "maxInputTokens");
        layer.max_output_tokens = count_of(budget_policy, "maxOutputTokens");
        layer.max_request_cost_usd = amount_of(budget_policy, "maxRequestCostUsd");
        layer.max_operation_cost_usd = amount_of(budget_policy, "maxOperationCostUsd");
        layer.timeout_ms = count_of(budget_policy, "timeoutMs");
    }
    AiPolicy stage;
    // The limits go into the stage policy as well as its layer, so they take effect on merging and
    // do not wait for flattening. Folding the layer again later changes nothing, since the minimum
    // of equal values is the same value.
    fold_limits(stage, layer);
    stage.limit_layers.push_back(std::move(layer));
    merge_ai_policy(accumulated, stage);
}

AiPolicy flatten_ai_policy(const AiPolicy& accumulated) {
    AiPolicy effective = accumulated;
    // The copy loses its layers because they are folded in below from the untouched input;
    // flattening the result once more therefore leaves it unchanged.
    effective.limit_layers.clear();
    for (const records::AiPolicyLimitLayer& layer : accumulated.limit_layers) {
        fold_limits(effective, layer);
        merge_policy_allow_lists(effective, layer.allowed_providers, layer.allowed_models, layer.allowed_capabilities);
    }
    return effective;
}

// Looks at the policy's own fields and not at limit_layers, so a limit or allow-list that exists
// only in a layer counts after flattening. The tests do not stop at the first refusal, and one
// result can name several.
records::AiValidationResult check_ai_policy(std::string_view capability, const AiPolicy& policy) {
    records::AiValidationResult result;
    if (policy.generation_allowed == false)
        result.issues.push_back(policy_issue("policy", "capability", "AI generation is disabled by policy"));
    if (!policy.allowed_capabilities.empty() &&
        std::ranges::find(policy.allowed_capabilities, capability) == policy.allowed_capabilities.end())
        result.issues.push_back(policy_issue("policy", "capability", "The requested capability is not allowed"));
    // An unset optional does not equal 0, so a policy without a request limit passes this test.
    if (policy.max_requests == 0u)
        result.issues.push_back(policy_issue("budget", "requests", "The request limit would be exceeded"));
    result.human_review_required = policy.human_review_required == true;
    result.outcome = result.issues.empty() ? records::AiValidationOutcome::valid : records::AiValidationOutcome::disallowed;
    return result;
}

const std::vector<records::AiContextSource>& ai_context_sections() {
    // Built once, on the first call, and alive until the program ends, so callers may keep the
    // returned reference.
    static const std::vector<records::AiContextSource> sections = {
        {"current_task_inputs", "Current task inputs", false, false},
        {"current_stage_inputs", "Current stage inputs", false, false},
        {"current_webpage_content", "Current webpage content", false, false},
        {"selected_extracted_records", "Selected extracted records", false, false},
        {"user_profile", "User profile", true, true},
        {"candidate_profile", "Confirmed candidate profile", true, true},
        {"job_profile", "Job profile", true, true},
        {"business_profile", "Business profile", true, true},
        {"brand_profile", "Brand profile", true, true},
        {"task_profile", "Task profile", true, true},
        {"approved_standard_answers", "Approved standard answers", true, true},
        {"conversation_history", "Conversation history", true, false},
        {"previous_task_outputs", "Previous task outputs", true, true},
        {"connected_documents", "Connected documents", true, false},
        {"calendar_data", "Calendar data", true, false},
        {"task_memory", "Task memory", true, true},
        {"knowledge_base", "Knowledge base", true, true},
        {"run_history", "Run history", true, false},
    };
    return sections;
}

EligibleContext select_eligible_context(const records::AiSkillDefinition& skill,
                                        const std::vector<records::AiContextItem>& items) {
    auto declared = [&](const std::string& category) {
        return std::ranges::find(skill.required_context_sources, category) != skill.required_context_sources.end() ||
               std::ranges::find(skill.optional_context_sources, category) != skill.optional_context_sources.end();
    };
    // A category that is not among the sections needs no approval; it must still be declared by
    // the skill to be kept.
    auto needs_approval = [](const std::string& category) {
        for (const records::AiContextSource& section : ai_context_sections())
            if (section.id == category)
                return section.requires_explicit_approval;
        return false;
    };
    std::vector<records::AiContextItem> kept;
    // Either form of approval is enough: confirmation by the user or approval for automatic reuse.
    for (const records::AiContextItem& item : items)
        if (declared(item.category) && (!needs_approval(item.category) || item.provenance.user_confirmed ||
                                        item.provenance.approved_for_automatic_reuse))
            kept.push_back(item);
    records::AiValidationResult missing;
    missing.outcome = records::AiValidationOutcome::missing_information;
    // Looks in the kept items, not in the input: if user_profile is required and its only item is
    // unapproved, it is reported as missing. Optional sources without an item are not reported.
    for (const std::string& source : skill.required_context_sources)
        if (std::ranges::none_of(kept, [&](const records::AiContextItem& item) { return item.category == source; }))
            missing.issues.push_back({"missing_information", source, "Required approved context is unavailable", false});
    // One missing required source is enough to withhold the kept items, so the caller gets either
    // a full set or the list of gaps.
    if (!missing.issues.empty())
        return missing;
    return kept;
}

}  // namespace tovik::ai
