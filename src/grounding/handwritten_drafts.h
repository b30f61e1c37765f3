#pragma once
// Seller message versions written without any AI provider: the user's own edit of a draft
// and a draft prepared from a fixed message or a filled template. Each text passes the
// same deterministic checks as a generated one against the draft's approved input, and is
// stored as a new version that becomes current only when it passes. Runs on the
// caller's thread (no provider is called); each call opens no transaction of its own
// beyond the version write.

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "items/feed/message_drafts.h"
#include "records/grounding/grounded_message_inputs.h"
#include "records/grounding/message_draft_inputs.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::grounding {

// `message` with every "{{ name }}" placeholder replaced by the text member `name` of
// `variables` (the name trimmed of white space); inserted values are never searched
// again. "A message template placeholder is not closed" for a "{{" without a later
// "}}", and "Tovik needs a value for “name” before preparing this message" when
// `variables` has no text member of that name.
Result<std::string> fill_message_template(std::string_view message, const nlohmann::json& variables);

// Adds the user's text as a "manual_edit" version of an open draft. Answers the draft as
// the listing shows it, or the first failing check's sentence ("Restore the dismissed
// draft before editing it", "The draft's approved context is unreadable", "Message skill
// unavailable", "The message cannot be empty") or the store's text.
Result<items::MessageDraft> edit_message_draft(store::Database& connection, const records::EditMessageDraftInput& input);

// Creates or reuses the request's draft and adds a "fixed_message" or
// "template_adaptation" version to it. A `draftId` must name an open draft of the same
// worker. Answers the draft as the listing shows it, or the first failing check's
// sentence or the store's text; nothing is stored when a check before the writes fails.
Result<items::MessageDraft> create_deterministic_message_draft(store::Database& connection,
                                                               records::DeterministicMessageDraftInput input);

}  // namespace tovik::grounding
