#pragma once
// The one prompt text an AI skill call sends: the template's task, the user's step
// prompt (which cannot override what follows), the locked grounding and policy contracts
// and the approved context; and the fitting of the context into the
// input-token limit by dropping optional items in a fixed order. Pure, any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "records/ai/ai_foundation_registry.h"
#include "records/ai/ai_skill_request.h"
#include "records/ai/ai_skill_result.h"

namespace tovik::ai::skills {

// max(1, ceil(characters / 4)), characters being Unicode scalar values.
std::uint64_t estimate_text_tokens(std::string_view text);
// The estimate of the value's compact JSON text.
std::uint64_t estimate_json_tokens(const nlohmann::json& value);

// The structured input is not part of it: every provider receives the input's compact JSON
// as the user message beside this text, and the caller counts that message in the reserved
// tokens, so the input is sent and counted once.
std::string build_skill_prompt(const records::AiPromptTemplate& prompt,
                               const std::vector<records::AiContextItem>& context,
                               const std::optional<std::string>& step_prompt);

struct AssembledSkillContext {
    std::vector<records::AiContextItem> items;  // the caller's order, dropped items removed
    std::vector<std::string> dropped_ids;        // in drop order
    std::uint64_t input_token_estimate = 0;
};

struct ContextTooLarge {
    std::vector<std::string> dropped_ids;
    std::uint64_t input_token_estimate = 0;
    records::AiValidationResult validation;  // disallowed, one "context_too_large" issue
};

// Drops, one per rendering, the last conversation history item, else the last task
// profile, else the last approved standard answer, else the last item of an optional
// category, until the estimate (reserved tokens included) is at most `input_token_limit`.
std::variant<AssembledSkillContext, ContextTooLarge> assemble_skill_context(
    const records::AiPromptTemplate& prompt, const std::vector<std::string>& optional_categories,
    std::vector<records::AiContextItem> context, std::uint64_t input_token_limit,
    const std::optional<std::string>& step_prompt, std::uint64_t reserved_tokens);

}  // namespace tovik::ai::skills
