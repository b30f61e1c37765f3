#pragma once
// The preparation step of a marketing workflow run: decides what to prepare next (brand
// brief, content plan, then drafts, each only after the one before was approved), checks
// that what it needs exists, resolves the call to action and the format, and then either
// asks the grounded skill for the material or takes the user's own text for the draft
// step. The result is a new version for review, which the run stores.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "ai/execution/coordinator.h"
#include "marketing/preparation/preparation_context.h"
#include "marketing/preparation/preparation_results.h"
#include "support/result.h"

namespace tovik::marketing {

struct MarketingPreparationRequest {
    std::string worker_id;
    std::string run_id;
    std::optional<std::string> kind;  // "brief", "plan", "draft" (and the long forms); none chooses
    std::optional<std::string> format;
    std::optional<std::string> draft_id;
    std::optional<std::string> revision_instruction;
    std::optional<nlohmann::json> brief;  // the campaign occurrence's brief, for campaign runs
};

// The format id of a campaign platform name ("linkedin" gives "linkedin_post"); any other
// text unchanged.
std::string platform_format_id(std::string_view platform);

// The context of the request up to the choice between the user's text and the AI: every
// refusal of the preparation comes from here. Records the call to action on the active
// campaign for a run without a brief (that write stays when a later step fails).
Result<MarketingPreparationContext> prepare_marketing_context(const MarketingPreparationRequest& request);

// Answers the work prepared for review, not yet stored (store_prepared_marketing_work
// stores it and answers the `MarketingPreparationOutcome`), or the sentence that refuses
// the work. Blocks for the provider: call it from the blocking pool or the scheduler.
Result<PreparedMarketingWork> prepare_grounded_marketing_work(const MarketingPreparationRequest& request,
                                                       const ai::execution::AiExecutionServices& services);

}  // namespace tovik::marketing
