#pragma once
// The seller-message step of a buyer run: one review-only grounded draft per saved listing
// of the run, up to the run's limit, never sent. Listings already drafted, dismissed or
// sent are counted, not drafted again.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ai/execution/coordinator.h"
#include "support/result.h"

namespace tovik::grounding {

struct SellerDraftCounts {
    std::int64_t drafts_created = 0;
    std::int64_t drafts_already_prepared = 0;
    std::int64_t listings_previously_handled = 0;
};

// Three zeros for a worker that prepares no seller messages (or a plan without an enabled
// seller-message step, or a library-installed worker called without its step). Opens its
// own connections; blocks for up to one AI call per visited listing, so run it on the
// blocking pool or the scheduler thread. Fails with the store's text, the drafting
// account's sentence, the preparation's error or the step's own sentences; without
// `services` it refuses only when a listing would need a draft.
Result<SellerDraftCounts> run_prepare_marketplace_messages_step(
    std::string_view worker_id, std::string_view run_id, const std::optional<std::string>& worker_step_id,
    const std::shared_ptr<const ai::execution::AiExecutionServices>& services);

}  // namespace tovik::grounding
