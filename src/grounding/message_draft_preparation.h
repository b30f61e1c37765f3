#pragma once
// The preparation of a grounded seller message draft: the request checked, the listing's
// facts attached, the AI model called (or not: a revision that needs a personal detail
// first, no usable AI connection) through the AI execution under the grounded-writing
// policy, and the outcome stored as the draft, its new version and, when the message
// lacks an approved fact, one question. Every caller (the compose command, revisions, the
// live-run step, the continuation of an answered question) goes through it.

#include <optional>
#include <string>
#include <string_view>

#include "ai/execution/coordinator.h"
#include "items/feed/message_drafts.h"
#include "records/grounding/grounded_message_inputs.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::grounding {

// The six message intents, compared exactly.
bool is_message_intent(std::string_view intent);

// Answers the saved draft with its versions as the drafts listing shows it, or the first
// failing check's sentence, a neighbour's sentence or the store's text. `stage_id` becomes
// the AI request's stage; `clarification_id` names the answered question this preparation
// continues (linked to the draft exactly once, with a usable result). Requires: no open
// transaction on `connection`. Blocks for the AI call: run it on the blocking pool or the
// scheduler thread.
Result<items::MessageDraft> prepare_message_draft(store::Database& connection, records::ComposeMessageDraftInput input,
                                                  std::string_view stage_id,
                                                  const std::optional<std::string>& clarification_id,
                                                  const ai::execution::AiExecutionServices& services);

}  // namespace tovik::grounding
