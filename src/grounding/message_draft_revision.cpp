#include "grounding/message_draft_revision.h"

#include <nlohmann/json.hpp>

#include "grounding/draft_request.h"
#include "grounding/message_draft_preparation.h"
#include "grounding/message_draft_store.h"
#include "json/parse.h"

namespace tovik::grounding {

Result<items::MessageDraft> revise_message_draft(store::Database& connection, const RevisionRequest& request,
                                                 const ai::execution::AiExecutionServices& services) {
    auto open = load_open_message_draft(connection, request.draft_id);
    if (!open || !*open)
        return fail("Restore the dismissed draft before revising it");
    auto approved = tovik::json::parse((*open)->approved_input_json);
    if (!approved)
        return fail("The draft's approved context is unreadable");
    records::ComposeMessageDraftInput input = composer_input_from_draft(
        (*open)->draft, *approved, request.instruction, request.provider_kind, request.fixture_id);
    return prepare_message_draft(connection, std::move(input), "prepare-seller-message", std::nullopt, services);
}

}  // namespace tovik::grounding
