/*
 * Turns tables compiled into the program into the JSON that the step settings show. The model list
 * for a capability is assembled from fixed entries, and the check of a provider and model pair
 * searches that same list, so a pair can pass only if it is also offered. Providers have a
 * separate table, which does not affect the model list.
 */
#include "step_config/ai_catalogues.h"

#include <array>

#include <nlohmann/json.hpp>

namespace tovik::step_config {

namespace {

// `capabilities` is copied into the answer for display; it does not decide where the model is
// offered. The last entry lists reasoning, for example, yet is offered for grounded writing alone.
struct ModelEntry {
    const char* provider_id;
    const char* model_id;
    const char* name;
    const char* description;
    const char* tier;
    std::initializer_list<const char*> capabilities;
};

// list_model_options() picks entries by index, so inserting or reordering rows changes which model
// is offered for which capability.
const std::array<ModelEntry, 4>& model_entries() {
    static const std::array<ModelEntry, 4> entries{{
        {"openai", "gpt-5.6-luna", "GPT-5.6 Luna", "Efficient default for everyday work", "included",
         {"grounded_writing", "validation", "structured_extraction", "classification", "summarization", "reasoning"}},
        {"openai", "gpt-4.1-mini", "GPT-4.1 mini", "Legacy efficient option", "advanced",
         {"grounded_writing", "validation", "structured_extraction", "classification", "summarization"}},
        {"anthropic", "claude-sonnet-5-5", "Claude Sonnet 5.5",
         "Structured writing and analysis with your Claude API account", "advanced",
         {"grounded_writing", "validation", "classification", "summarization", "reasoning", "comparison"}},
        {"openai", "gpt-5.6-terra", "GPT-5.6 Terra", "Stronger reasoning with stricter cost limits", "advanced",
         {"grounded_writing", "reasoning", "validation"}},
    }};
    return entries;
}

nlohmann::json model_option(const ModelEntry& entry) {
    nlohmann::json capabilities = nlohmann::json::array();
    for (const char* capability : entry.capabilities)
        capabilities.push_back(capability);
    // nlohmann builds an object here because every inner list is a pair that starts with a string.
    // One member of another shape would turn the whole answer into an array.
    return {
        {"providerId", entry.provider_id},
        {"modelId", entry.model_id},
        {"name", entry.name},
        {"description", entry.description},
        {"tier", entry.tier},
        {"capabilities", std::move(capabilities)},
        {"structuredOutput", true},
        {"outputTypes", {"text", "json"}},
        {"pricingAvailable", true},
        {"enabled", true},
        {"executionLocations", {"local_supported"}},
    };
}

// Decides whether the third entry is offered. It repeats the six ids of that entry's
// `capabilities`, so a change to one list needs the same change in the other.
bool claude_serves(std::string_view capability_id) {
    for (std::string_view served :
         {"reasoning", "validation", "comparison", "summarization", "classification", "grounded_writing"})
        if (capability_id == served)
            return true;
    return false;
}

}  // namespace

nlohmann::json list_model_options(std::string_view capability_id) {
    const auto& entries = model_entries();
    // These two are added without looking at the capability, so an unknown id still gets two
    // models. `structured_extraction` also gets two, `reasoning` three and `grounded_writing`
    // four.
    nlohmann::json options = nlohmann::json::array({model_option(entries[0]), model_option(entries[1])});
    if (claude_serves(capability_id))
        options.push_back(model_option(entries[2]));
    if (capability_id == "grounded_writing")
        options.push_back(model_option(entries[3]));
    return options;
}

// The same pair can pass for one capability and fail for another: `openai` with `gpt-5.6-terra`
// passes for `grounded_writing` but not for `reasoning`.
bool is_offered_model(std::string_view provider_id, std::string_view model_id, std::string_view capability_id) {
    const nlohmann::json yes = true;
    for (const auto& option : list_model_options(capability_id)) {
        if (option.at("providerId").get_ref<const std::string&>() != provider_id ||
            option.at("modelId").get_ref<const std::string&>() != model_id)
            continue;
        // An absent flag reads as null, which differs from true, so a flag must be present and
        // boolean true to count.
        if (option.value("enabled", nlohmann::json()) == yes &&
            option.value("pricingAvailable", nlohmann::json()) == yes &&
            option.value("structuredOutput", nlohmann::json()) == yes)
            return true;
    }
    return false;
}

nlohmann::json list_provider_options() {
    struct Provider {
        const char* id;
        const char* name;
        bool available;
        const char* description;
    };
    static constexpr Provider providers[] = {
        {"openai", "OpenAI", true, "Available now with a compatible OpenAI connection."},
        {"anthropic", "Claude by Anthropic", true, "Structured text steps with your Claude API workspace."},
        {"google", "Google", true, "Image and video generation with a Google Gemini connection."},
        {"deepseek", "DeepSeek", false, "Direct provider support is planned."},
        {"moonshot", "Moonshot AI / Kimi", false, "Direct provider support is planned."},
        {"alibaba", "Alibaba / Qwen", false, "Direct provider support is planned."},
        {"mistral", "Mistral AI", false, "Direct provider support is planned."},
    };
    nlohmann::json options = nlohmann::json::array();
    // `status` is derived from `available`, so the two cannot disagree. Array order is the order
    // of the answer.
    for (const auto& provider : providers)
        options.push_back({{"id", provider.id},
                           {"name", provider.name},
                           {"available", provider.available},
                           {"status", provider.available ? "ready_when_connected" : "planned"},
                           {"description", provider.description}});
    return options;
}

}  // namespace tovik::step_config
