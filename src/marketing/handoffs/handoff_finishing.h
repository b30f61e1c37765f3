#pragma once
// The user's side of handoff reminders: scheduling one for an approved draft, listing every
// handoff with its due ones moved on first, and finishing one after posting by hand.

#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "support/result.h"

namespace tovik::records {
struct ScheduleMarketingHandoffInput;
}

namespace tovik::marketing {

// Stores the handoff (its own checks and immediate transaction) and answers the workspace
// of the draft's worker.
Result<nlohmann::json> schedule_marketing_handoff(const records::ScheduleMarketingHandoffInput& input);

// Every handoff of every worker as `MarketingHandoffView`, latest scheduled time first,
// each scheduled or ready one with its live status ('ready' once due, 'needs_review' when
// its approval no longer holds), read in one snapshot. Reads only: it writes nothing.
Result<std::vector<nlohmann::json>> list_marketing_handoffs();

// Marks a 'scheduled' or 'ready' handoff whose time has come and whose bundle is still
// approved as completed, under the write lock; finishing a completed one again changes
// nothing. Anything else is refused with "Review the current approved bundle before
// finishing its handoff".
Result<> finish_marketing_handoff(std::string_view id);

}  // namespace tovik::marketing
