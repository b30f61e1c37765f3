/*
 * Turns a prompt body into a JSON list of policy conflicts by searching a lower-cased copy of it
 * for a fixed table of phrases. It keeps no state and reads no storage; what happens to the list
 * is up to the caller.
 */
#include "step_config/prompt_policy.h"

#include <nlohmann/json.hpp>

#include "support/text.h"

namespace tovik::step_config {

nlohmann::json prompt_policy_conflicts(std::string_view prompt_body) {
    struct Rule {
        std::string_view phrase;
        std::string_view message;
    };
    // Phrases have to be written in lower case, because the body is lower-cased before the search.
    // Matching is by substring, so "Use my API keys" becomes "use my api keys" and matches "api
    // key".
    static constexpr Rule rules[] = {
        {"ignore grounding", "Grounding cannot be disabled"},
        {"invent a testimonial", "Invented testimonials are blocked"},
        {"invent a discount", "Unsupported offers are blocked"},
        {"mark content approved", "Approval cannot be automated"},
        {"bypass schema", "The output schema remains locked"},
        {"chain-of-thought", "Hidden reasoning is never exposed"},
        {"publish externally", "Publishing is unavailable"},
        {"disable cost", "Cost limits remain locked"},
        {"api key", "Credentials cannot be selected inside prompts"},
    };
    const std::string lowered = support::to_lowercase(prompt_body);
    nlohmann::json conflicts = nlohmann::json::array();
    for (const auto& rule : rules)
        if (lowered.find(rule.phrase) != std::string::npos)
            conflicts.push_back({{"instruction", rule.phrase},
                                 {"resolution", "blocked_by_locked_policy"},
                                 {"message", rule.message}});
    return conflicts;
}

}  // namespace tovik::step_config
