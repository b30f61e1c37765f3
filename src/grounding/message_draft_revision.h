#pragma once
// A new version of an open seller message draft from the grounded message composer: a
// revision with the user's instruction, or a regeneration without one. The request is
// rebuilt from what the draft stored, never taken again from the page.

#include <optional>
#include <string>
#include <string_view>

#include "ai/execution/coordinator.h"
#include "items/feed/message_drafts.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::grounding {

struct RevisionRequest {
    std::string draft_id;
    std::optional<std::string> instruction;  // none regenerates
    std::optional<std::string> provider_kind;
    std::optional<std::string> fixture_id;
};

// Answers the draft with all its versions as the listing shows it; a text that fails its
// checks is kept as a version that is not current. "Restore the dismissed draft before
// revising it" for a missing or dismissed draft, "The draft's approved context is
// unreadable", else what the composer answers. Requires: no open transaction on
// `connection`. Blocks for the AI call: run it on the blocking pool.
Result<items::MessageDraft> revise_message_draft(store::Database& connection, const RevisionRequest& request,
                                                 const ai::execution::AiExecutionServices& services);

}  // namespace tovik::grounding
