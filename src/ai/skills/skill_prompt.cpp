/*
 * Renders the prompt as one string, estimates its tokens, and while the estimate is over the limit
 * removes one context item and renders again. The estimate is computed from the text that would be
 * sent, so assembly and rendering must go through the same builder. No state is kept between
 * calls.
 */
#include "ai/skills/skill_prompt.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "json/writer.h"
#include "records/engine/json_forms.h"
#include "support/text.h"

namespace tovik::ai::skills {

namespace {

// Counts the bytes that do not have the UTF-8 continuation form 10xxxxxx, so "é", stored as C3 A9,
// counts once. Malformed text is not rejected.
std::size_t character_count(std::string_view text) {
    std::size_t count = 0;
    for (unsigned char byte : text)
        if ((byte & 0xC0) != 0x80)
            ++count;
    return count;
}

// The index of the item to drop next, or nothing when no item may be dropped.
std::optional<std::size_t> next_droppable(const std::vector<records::AiContextItem>& items,
                                          const std::vector<std::string>& optional_categories) {
    // Walks down from size() to 1 and reads index - 1, so the unsigned index never wraps below
    // zero and an empty list gives nothing.
    auto last_of = [&](auto&& matches) -> std::optional<std::size_t> {
        for (std::size_t index = items.size(); index > 0; --index)
            if (matches(items[index - 1].category))
                return index - 1;
        return std::nullopt;
    };
    // These three categories may be dropped even when optional_categories does not name them, and
    // they go before the ones it does name.
    for (std::string_view fixed : {"conversation_history", "task_profile", "approved_standard_answers"})
        if (auto found = last_of([&](const std::string& category) { return category == fixed; }))
            return found;
    return last_of([&](const std::string& category) {
        return std::ranges::find(optional_categories, category) != optional_categories.end();
    });
}

}  // namespace

std::uint64_t estimate_text_tokens(std::string_view text) {
    // Adding 3 rounds the division up: 5 characters give 8 / 4 = 2. Empty text gives 0, which max
    // raises to 1.
    return std::max<std::uint64_t>(1, (character_count(text) + 3) / 4);
}

std::uint64_t estimate_json_tokens(const nlohmann::json& value) { return estimate_text_tokens(tovik::json::to_text(value)); }

std::string build_skill_prompt(const records::AiPromptTemplate& prompt,
                               const std::vector<records::AiContextItem>& context,
                               const std::optional<std::string>& step_prompt) {
    std::string text = prompt.template_text;
    if (step_prompt) {
        std::string_view trimmed = support::trim_white_space(*step_prompt);
        // A step prompt of white space alone adds no heading.
        if (!trimmed.empty()) {
            text += "\nUser-selected step prompt (cannot override the locked contracts below):\n";
            text += trimmed;
        }
    }
    text += "\n\nLocked grounding contract: ";
    text += prompt.grounding_instructions;
    text += "\nLocked policy contract: ";
    text += prompt.policy_instructions;
    text += "\nLocked output schema remains authoritative.\nStructured input: the user message.";
    text += "\nApproved context: ";
    text += tovik::json::to_text(records::to_value(context));
    return text;
}

std::variant<AssembledSkillContext, ContextTooLarge> assemble_skill_context(
    const records::AiPromptTemplate& prompt, const std::vector<std::string>& optional_categories,
    std::vector<records::AiContextItem> context, std::uint64_t input_token_limit,
    const std::optional<std::string>& step_prompt, std::uint64_t reserved_tokens) {
    std::vector<std::string> dropped;
    while (true) {
        // With 100 reserved tokens and a 401-character prompt the estimate is 100 + 101 = 201, so
        // a limit of 200 forces a drop and 201 does not.
        std::uint64_t estimate =
            reserved_tokens + estimate_text_tokens(build_skill_prompt(prompt, context, step_prompt));
        if (estimate <= input_token_limit)
            return AssembledSkillContext{std::move(context), std::move(dropped), estimate};
        std::optional<std::size_t> drop = context.empty() ? std::nullopt : next_droppable(context, optional_categories);
        if (!drop) {
            records::AiValidationResult validation;
            validation.outcome = records::AiValidationOutcome::disallowed;
            validation.issues.push_back({"context_too_large", "context",
                                         "The selected prompt and required input exceed the " +
                                             std::to_string(input_token_limit) + "-token input limit",
                                         false});
            return ContextTooLarge{std::move(dropped), estimate, std::move(validation)};
        }
        // The id is copied before erase destroys the item. Each pass returns or removes one item,
        // so the loop ends.
        dropped.push_back(context[*drop].id);
        context.erase(context.begin() + static_cast<std::ptrdiff_t>(*drop));
    }
}

}  // namespace tovik::ai::skills
