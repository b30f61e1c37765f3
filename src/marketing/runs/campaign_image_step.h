#pragma once
// The campaign image of a marketing run: a campaign item that asks for a visual gets one
// more step run, queued when the run opens and started only once the item's copy is
// recorded, which creates the image for review (images/campaign_image.h). A failed image
// fails the run but leaves the copy waiting for review; an item that produced no new copy
// needs no image.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/workers/plan_definition.h"
#include "runs/start/live_run_request.h"
#include "support/result.h"

namespace tovik::store {
class Database;
}

namespace tovik::marketing::runs {

// What a record of the run's work answers when the run was stopped or ended by another way
// while the work was under way (the user's stop, a restart's repair in another process):
// nothing of it is written.
inline constexpr std::string_view k_run_ended_meanwhile =
    "This marketing run was stopped or ended while its work was under way, so its result was not recorded.";

// The failure of a record whose guarded transition found the run stopped or ended meanwhile:
// k_run_ended_meanwhile, of kind ErrorKind::run_ended, by which callers tell it from others.
inline Failure fail_run_ended_meanwhile() { return fail(ErrorKind::run_ended, std::string(k_run_ended_meanwhile)); }

struct CampaignImageStep {
    std::string step_run_id;
    std::string image_mode;  // "/decisions/imageMode" of the campaign input
};

// A campaign run whose input asks for an image (any mode but "none") gets the step, with
// its step run id drawn now; a run without a campaign, with unreadable input or without a
// mode gets none. Pure but for the id.
std::optional<CampaignImageStep> decide_campaign_image_step(const std::optional<tovik::runs::CampaignRunContext>& campaign);

// Inserts the queued step run (position 6) with the contract of the plan step
// "campaign-image". Inside the run's opening transaction.
Result<> insert_campaign_image_step(store::Database& connection, std::string_view run_id,
                                    const records::ResponsibilityPlanDefinition* plan, const CampaignImageStep& step);

// After the copy was recorded: finds the execution's marketing campaign occurrence, runs
// the step and records its image for review (then refreshes the run's status) or its
// failure (the run fails; its status is not refreshed). The generator's refusals are
// recorded, not answered. Fails with a store error, or with k_run_ended_meanwhile (of kind
// ErrorKind::run_ended) when the run was stopped or ended before the step started or while
// the provider answered: then no image is kept and nothing of the step is recorded. No
// transaction is open while the image is made.
Result<> perform_campaign_image_step(store::Database& connection, std::string_view worker_id,
                                     std::string_view run_id, std::string_view execution_id,
                                     const CampaignImageStep& step, const tovik::runs::CampaignRunContext& campaign);

// Completes every queued campaign image step run of the run as not needed; changes nothing
// for a run without one. Inside the caller's transaction.
Result<> complete_campaign_image_not_needed(store::Database& connection, std::string_view run_id, std::int64_t now);

}  // namespace tovik::marketing::runs
