#pragma once
// Scheduling one approved draft for automatic publication: the exact approved version with
// the approved media of its campaign item, authorized once for one connected account at one
// time, recorded as a publication job under an idempotency key. Reachable only while some
// destination can publish, which in this build is never outside tests.

#include <nlohmann/json_fwd.hpp>

#include "support/result.h"

namespace tovik::records {
struct ScheduleMarketingPublicationInput;
}

namespace tovik::marketing {

// Refuses at once, before the store is opened, while no destination is available; then
// checks the draft, the account, the destination's formats, the time and the media, and in
// one immediate transaction stores the job (a repeat of the same request finds the first
// job), the completed scheduling step of the item's run and the draft's intended delivery.
// Answers the workspace of the draft's worker; each refusal is its sentence, store
// failures their own text.
Result<nlohmann::json> schedule_marketing_publication(const records::ScheduleMarketingPublicationInput& input);

}  // namespace tovik::marketing
