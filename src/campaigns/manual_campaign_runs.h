#pragma once
// Running one part of a campaign at once, outside its schedule: an out-of-schedule
// occurrence of the slot, its task runs started right away, and the campaign's runtime
// view with the new occurrence selected. A request key makes a retry answer the
// occurrence the first request planned.

#include <string>

#include "campaigns/campaign_tick.h"
#include "records/marketing/campaign_inputs.h"
#include "records/marketing/campaign_views.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::campaigns {

struct ManualOccurrence {
    std::string campaign_id;
    std::string occurrence_id;
};

// Plans the occurrence (or finds the one of an earlier request with the same key, campaign
// and slot) in one immediate transaction at `now`. The program's status is not looked at:
// a draft or paused campaign whose active version is ready to run can be run by hand.
Result<ManualOccurrence> request_manual_campaign_occurrence(store::Database& connection,
                                                            const records::RunCampaignNowInput& input,
                                                            std::int64_t now);

// `run_campaign_now`: plans, dispatches the occurrence and answers the runtime view with
// a page of 12. Blocks for the starts, so call it from the blocking pool.
Result<records::CampaignRuntimeView> run_campaign_now(const platform::shell::AppHandle& app,
                                                    const records::RunCampaignNowInput& input,
                                                    const CampaignRunStarter& start);

}  // namespace tovik::campaigns
