#pragma once
// The three writes every seller message draft goes through: the selected listing's facts
// added to the request, the draft row created or reused, and a new version stored (made
// current only when it is grounded). Each statement commits by itself unless the caller
// holds a transaction on the connection.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "records/ai/ai_skill_result.h"
#include "records/grounding/grounded_message_inputs.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::grounding {

// The grounding status that a validation outcome gives a version or a draft: "grounded",
// "grounded_review_required", "missing_information", "unsupported_claim",
// "policy_violation" or "provider_unavailable".
std::string grounding_status_of(records::AiValidationOutcome outcome);

// With a `result_id`: fills an absent subject with the listing's title and appends the
// listing's title, description and address as approved facts ("result:<id>:title" and so
// on), skipping source ids already present. "The selected listing is unavailable" when
// the result is missing, of another worker or unreadable.
Result<> attach_listing_facts(store::Database& connection, records::ComposeMessageDraftInput& request);

// Creates the draft row of the request, or updates the request's draft (`draft_id`) or the
// result's one active draft: then only its AI request (when one is given), statuses,
// source summary, approved input (secret-like members redacted) and update time change.
// Answers the id of the row that holds the request; the store's text on failure.
Result<std::string> upsert_message_draft(store::Database& connection, const records::ComposeMessageDraftInput& request,
                                         const nlohmann::json& approved_input, std::string_view status,
                                         std::string_view grounding_status, std::string_view source_summary,
                                         const std::optional<std::string>& ai_request_id);

enum class UserModified { no, yes };

// Stores the next version of the draft from the composer's output ("message_body",
// "subject", "used_source_ids") and its validation. A grounded version becomes current
// and the draft "ready_for_review"; any other leaves the current version in place (the
// draft keeps its grounding) or, without one, marks the draft "needs_attention". Answers
// the version id; the store's text on failure.
Result<std::string> add_message_draft_version(store::Database& connection, std::string_view draft_id,
                                              std::string_view origin, const nlohmann::json& output,
                                              const records::AiValidationResult& validation,
                                              const std::optional<std::string>& revision_instruction,
                                              UserModified user_modified);

}  // namespace tovik::grounding
