#pragma once
// Running the grounded marketing skill that a preparation chose and examining its answer
// before anything is stored: a new draft never repeats earlier copy of the worker (case
// and spacing aside); a campaign run asks once more for a different variation.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ai/execution/coordinator.h"
#include "marketing/preparation/preparation_context.h"
#include "marketing/preparation/preparation_results.h"
#include "support/result.h"

namespace tovik::marketing {

// Up to 20 {call_to_action, content, title} of the workspace's drafts that are not
// dismissed and have a text title and content, newest first.
std::vector<nlohmann::json> previous_campaign_posts(const nlohmann::json& workspace);

// True when any draft of the workspace, dismissed ones included, has the same copy.
bool has_matching_campaign_copy(const nlohmann::json& workspace, std::string_view text);

// The skill's input document for the context.
nlohmann::json grounded_marketing_input(const MarketingPreparationContext& context);

// Runs the skill (at most twice) and answers the accepted result, ready to be stored. Copy
// that repeats an earlier post fails with an error of kind ErrorKind::duplicate.
// Blocks for the provider: call it from the blocking pool or the scheduler.
Result<PreparedMarketingWork> request_grounded_marketing_work(const MarketingPreparationContext& context,
                                                       const ai::execution::AiExecutionServices& services);

}  // namespace tovik::marketing
