#pragma once
// What the campaign detail shows for one campaign, in one consistent read: the program,
// the schedule state of each slot, one page of occurrences (newest first) with the cursors
// of the neighbouring pages, the occurrence selected and its task runs. Writes nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/marketing/campaign_inputs.h"
#include "records/marketing/campaign_views.h"
#include "support/result.h"

namespace tovik::campaigns {

// The page size when none is asked for, and the largest one.
inline constexpr std::uint64_t k_campaign_history_page_size = 50;

// The `CampaignRuntimeView`, or "Campaign not found", "Choose a valid campaign history
// page.", "This run does not belong to the selected campaign." or the store's text. Every
// read is bounded by the page size. Any thread.
Result<records::CampaignRuntimeView> get_campaign_runtime(std::string_view id,
                                                          const std::optional<std::string>& occurrence_id,
                                                          const std::optional<records::CampaignHistoryPage>& page);

}  // namespace tovik::campaigns
