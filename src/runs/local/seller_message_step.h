#pragma once
// The seller-message step of a full run, and the drafts a finished run still owes: both
// prepare grounded drafts for the run's saved listings through the grounding area.

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "support/result.h"

namespace tovik::runs {

// The step's output: the three counts, `reviewRequired`, `deliveryMode` "copy_required" and
// the sentence for the user; or "Seller message preparation failed: " and the reason. Opens
// its own connections and blocks for the AI calls (blocking pool or scheduler thread).
Result<nlohmann::json> seller_message_step_output(std::string_view worker_id, std::string_view run_id,
                                                  std::string_view worker_step_id);

// After a full run that completed no seller-message step: prepares the drafts its saved
// listings still need. A failure leaves the run as it is and is only logged.
void prepare_seller_messages_after_run(std::string_view worker_id, std::string_view run_id);

}  // namespace tovik::runs
