#pragma once
// The one focused question a seller message waits for when it needs a fact the user has
// not approved: found by the needs scan, phrased by the missing-information detector,
// stored open with its draft's context, pausing the worker and its live run when it blocks
// them, and noted in the activity log and the detector request's timeline.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "ai/execution/coordinator.h"
#include "records/grounding/grounded_message_inputs.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::grounding {

// Nothing when the scan finds no need; else the id of the open or answered question that
// already covers this draft and fact, or of the question stored now. Requires: no open
// transaction on `connection` (the detector call and the write transaction are its own).
// Blocks for the detector call. Answers the store's, the detector's or a fixed sentence.
Result<std::optional<std::string>> request_seller_message_clarification(
    store::Database& connection, const records::ComposeMessageDraftInput& input, std::string_view draft_id,
    std::string_view blocked_request_id, const nlohmann::json& signals,
    const ai::execution::AiExecutionServices& services);

}  // namespace tovik::grounding
