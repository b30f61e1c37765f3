#pragma once
// Questions that a seller-message draft raised: putting the draft back in front of the
// user when its question is skipped or cancelled, and revising it with the answer.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::clarifications {

// What the answer's continuation produced: the AI request that used it and the record it
// made. No value: the question paused no operation.
struct DownstreamResult {
    std::string downstream_request_id;
    std::string resulting_entity_type;
    std::optional<std::string> resulting_entity_id;
};
using ClarificationContinuation = std::optional<DownstreamResult>;

// When the question's context names a message draft of its worker whose current version
// is grounded, and no other pending question holds that draft: puts the draft back to
// review and answers true. Otherwise false, or, when `required`, "There is no grounded
// draft to keep. Answer the question or cancel the revision.". Inside the caller's
// transaction.
Result<bool> restore_draft_after_question(store::Database& connection, std::string_view request_id, bool required);

// Gives the answer to the operation the question paused. Questions that paused nothing
// answer no value; a continuation that already produced its result answers that result
// again. Opens its own connection.
Result<ClarificationContinuation> continue_message_draft_clarification(std::string_view request_id,
                                                                       const nlohmann::json& answer);

}  // namespace tovik::clarifications
