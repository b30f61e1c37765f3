/*
 * Builds an ordered list of candidate models and returns the first that passes the checks. The
 * order is the precedence: a requested test provider, then the stage, task, capability and general
 * choices, then the system default and, for images, one more fallback. Unset choices add nothing,
 * but the system default is always in the list. A candidate that fails a check is passed over
 * without an error; failure comes when none is left.
 */
#include "ai/model_routing.h"

#include <algorithm>
#include <vector>

#include "ai/model_catalogue.h"

namespace tovik::ai {

namespace {

// The reason is a view of a string literal and needs no owner; a temporary string passed here
// would dangle.
struct Candidate {
    std::string model_id;
    std::string_view reason;
};

std::optional<std::string> test_provider_model(const std::optional<std::string>& provider) {
    if (provider == "deterministic")
        return "deterministic-v1";
    if (provider == "replay")
        return "replay-v1";
    if (provider == "mock")
        return "mock-v1";
    return std::nullopt;
}

// The answer is a proposal that still faces the routing checks: anthropic gets its model for any
// capability, and a request for ocr is then turned away since that row does not list it.
std::string system_default_model(std::string_view capability, const std::optional<std::string>& provider) {
    if (provider == "anthropic")
        return "claude-sonnet-5-5";
    if (capability == "reasoning" || capability == "comparison")
        return "gpt-5.6-terra";
    if (capability == "image_generation")
        return "gemini-3.1-flash-image";
    return "gpt-5.6-luna";
}

// An empty list allows everything; it does not forbid everything.
bool allowed_by(const std::vector<std::string>& list, std::string_view value) {
    return list.empty() || std::ranges::find(list, value) != list.end();
}

}  // namespace

bool is_test_provider(std::string_view provider) {
    return provider == "mock" || provider == "replay" || provider == "deterministic";
}

Result<records::AiRoutingDecision> route_ai_model(std::string_view requested_capability,
                                                  const records::AiModelSelection& selection,
                                                  const records::AiPolicy& policy,
                                                  const std::set<std::string, std::less<>>& available_providers,
                                                  const std::optional<std::string>& requested_provider) {
    std::vector<Candidate> candidates;
    auto add = [&](const std::optional<std::string>& model_id, std::string_view reason) {
        if (model_id)
            candidates.push_back({*model_id, reason});
    };
    add(test_provider_model(requested_provider), "test provider requested");
    add(selection.stage_override, "stage-specific override");
    add(selection.task_override, "task-specific override");
    add(selection.capability_account_default, "capability account default");
    add(selection.general_account_default, "general account default");
    add(system_default_model(requested_capability, requested_provider), "system capability default");
    if (requested_capability == "image_generation")
        add(std::string("gpt-image-2"), "compatible image fallback");

    for (std::size_t index = 0; index < candidates.size(); ++index) {
        const records::AiModel* model = find_catalogue_model(candidates[index].model_id);
        if (!model || (requested_provider && *requested_provider != model->provider_id) || !model->enabled)
            continue;
        if (std::ranges::find(model->capabilities, requested_capability) == model->capabilities.end())
            continue;
        if (!allowed_by(policy.allowed_providers, model->provider_id) || !allowed_by(policy.allowed_models, model->model_id))
            continue;
        // Test providers need no connection, but the policy lists above still apply to them.
        if (!available_providers.contains(model->provider_id) && !is_test_provider(model->provider_id))
            continue;
        // The last field tells that an earlier candidate was passed over. With no choices set,
        // image_generation for openai rejects the google default at index 0 and takes gpt-image-2
        // at index 1, so it is true.
        return records::AiRoutingDecision{model->provider_id, model->model_id, std::string(requested_capability),
                                          std::string(candidates[index].reason), index != 0};
    }
    return fail("No configured provider and model can satisfy this capability within the current policy");
}

}  // namespace tovik::ai
