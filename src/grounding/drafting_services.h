#pragma once
// The AI execution services that drafts prepared inside runs use: the run engine has no
// command context to carry them, so the application installs them once at start-up.

#include <memory>
#include <string_view>

#include "ai/execution/coordinator.h"

namespace tovik::grounding {

// Any thread; the last installation wins.
void install_drafting_services(std::shared_ptr<const ai::execution::AiExecutionServices> services);

// The refusal of drafting work that finds no installed services: without them a draft
// would be made with none of its step's AI settings, spending limits or grounding checks.
inline constexpr std::string_view k_drafting_not_set_up = "AI drafting is not set up in this program.";

// The installed services, or null before any installation. Any thread.
std::shared_ptr<const ai::execution::AiExecutionServices> drafting_services();

}  // namespace tovik::grounding
