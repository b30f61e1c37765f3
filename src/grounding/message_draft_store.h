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
#include "grounding/draft_request.h"
#include "items/feed/message_drafts.h"
#include "records/grounding/grounded_message_inputs.h"
#include "records/grounding/message_draft_vocabulary.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::grounding {

// The grounding status that a validation outcome gives a version or a draft.
records::GroundingStatus grounding_of(records::AiValidationOutcome outcome);
// Its stored text: "grounded", "grounded_review_required", "missing_information",
// "unsupported_claim", "policy_violation" or "provider_unavailable".
std::string grounding_status_of(records::AiValidationOutcome outcome);

// An open (not dismissed) draft as a new version of it starts from: the row fields a
// rebuilt request takes, the stored approved input as text and the current version.
struct OpenMessageDraft {
    StoredDraft draft;
    std::string approved_input_json;
    std::optional<std::string> current_version_id;
};

// The open draft with this id, read by its key; nothing when no draft has the id or it is
// dismissed. Fails with the store's text.
Result<std::optional<OpenMessageDraft>> load_open_message_draft(store::Database& connection, std::string_view draft_id);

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

// Refuses a new version of a draft that the worker does not have ("Message draft not
// found": a draft of another worker is never written through this one) or that is
// dismissed ("Restore the dismissed draft before editing, regenerating, or revising it").
Result<> check_open_draft_of_worker(store::Database& connection, std::string_view draft_id,
                                    std::string_view worker_id);

// The saved draft as the worker's listing shows it, read alone by its key; `missing` as
// the error when the worker has no such draft, else the store's text.
Result<items::MessageDraft> read_saved_draft(store::Database& connection, std::string_view worker_id,
                                             std::string_view draft_id, std::string_view missing);

enum class UserModified { no, yes };

// Stores the next version of the draft from the composer's output ("message_body",
// "subject", "used_source_ids") and its validation. A grounded version becomes current
// and the draft "ready_for_review"; any other leaves the current version in place (the
// draft keeps its grounding) or, without one, marks the draft "needs_attention". Answers
// the version id; the store's text on failure. The version and the draft's new state are
// one immediate transaction (or part of the caller's), so a crash leaves either both or
// neither and the current version never names a version that is not stored whole.
Result<std::string> add_message_draft_version(store::Database& connection, std::string_view draft_id,
                                              records::MessageVersionOrigin origin, const nlohmann::json& output,
                                              const records::AiValidationResult& validation,
                                              const std::optional<std::string>& revision_instruction,
                                              UserModified user_modified);

}  // namespace tovik::grounding
