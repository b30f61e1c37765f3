#include "grounding/message_draft_store.h"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "ai/execution/redaction.h"
#include "ai/record_ids.h"
#include "json/value_helpers.h"
#include "json/writer.h"
#include "records/engine/json_forms.h"
#include "store/time_and_ids/clock.h"
#include "store/sqlite/query.h"
#include "store/row_readers/row_readers.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"

namespace tovik::grounding {

namespace {

using nlohmann::json;

struct ListingContent {
    std::string title;
    std::optional<std::string> content;
    std::optional<std::string> source_url;
};

Result<ListingContent> read_listing_content(const store::Row& row) {
    return ListingContent{TRY(row.text(0)), TRY(row.optional_text(1)), TRY(row.optional_text(2))};
}

struct ListingReference {
    std::optional<std::string> title;
    std::optional<std::string> source_url;
    std::optional<std::string> run_id;
};

Result<ListingReference> read_listing_reference(const store::Row& row) {
    return ListingReference{TRY(row.optional_text(0)), TRY(row.optional_text(1)), TRY(row.optional_text(2))};
}

bool is_grounded(records::AiValidationOutcome outcome) {
    return outcome == records::AiValidationOutcome::valid ||
           outcome == records::AiValidationOutcome::valid_requires_approval;
}

}  // namespace

records::GroundingStatus grounding_of(records::AiValidationOutcome outcome) {
    using records::GroundingStatus;
    switch (outcome) {
    case records::AiValidationOutcome::valid:
        return GroundingStatus::grounded;
    case records::AiValidationOutcome::valid_requires_approval:
        return GroundingStatus::grounded_review_required;
    case records::AiValidationOutcome::missing_information:
        return GroundingStatus::missing_information;
    case records::AiValidationOutcome::retryable_invalid:
    case records::AiValidationOutcome::permanently_invalid:
        return GroundingStatus::unsupported_claim;
    case records::AiValidationOutcome::disallowed:
        return GroundingStatus::policy_violation;
    case records::AiValidationOutcome::provider_unavailable:
        return GroundingStatus::provider_unavailable;
    }
    return GroundingStatus::unsupported_claim;
}

std::string grounding_status_of(records::AiValidationOutcome outcome) {
    return std::string(records::text_of(grounding_of(outcome)));
}

Result<std::optional<OpenMessageDraft>> load_open_message_draft(store::Database& connection,
                                                                std::string_view draft_id) {
    const std::string id(draft_id);
    return store::query_row(
        connection,
        "SELECT worker_id,worker_run_id,result_id,recipient_display_name,destination_type,approved_input_json,"
        "current_version_id FROM message_drafts WHERE id=?1 AND dismissed=0",
        [&id](const store::Row& row) -> Result<OpenMessageDraft> {
            OpenMessageDraft open;
            open.draft.id = id;
            open.draft.worker_id = TRY(row.text(0));
            open.draft.worker_run_id = TRY(row.optional_text(1));
            open.draft.result_id = TRY(row.optional_text(2));
            open.draft.recipient_display_name = TRY(row.optional_text(3));
            open.draft.destination_type = TRY(row.text(4));
            open.approved_input_json = TRY(row.text(5));
            open.current_version_id = TRY(row.optional_text(6));
            return open;
        },
        id);
}

Result<> attach_listing_facts(store::Database& connection, records::ComposeMessageDraftInput& request) {
    if (!request.result_id)
        return {};
    const std::string result_id = *request.result_id;
    auto listing = store::query_row(connection,
                                    "SELECT title,content,source_url FROM worker_results WHERE id=?1 AND worker_id=?2",
                                    read_listing_content, result_id, request.worker_id);
    if (!listing || !*listing)
        return fail("The selected listing is unavailable");
    if (!request.subject)
        request.subject = (*listing)->title;
    std::set<std::string> present;
    for (const records::MessageSourceFact& fact : request.relevant_facts)
        present.insert(fact.source_id);
    const std::pair<const char*, std::string> facts[] = {
        {"title", (*listing)->title},
        {"description", (*listing)->content.value_or("")},
        {"url", (*listing)->source_url.value_or("")},
    };
    for (const auto& [part, value] : facts) {
        std::string source_id = "result:" + result_id + ":" + part;
        if (present.contains(source_id))
            continue;
        request.relevant_facts.push_back(
            records::MessageSourceFact{source_id, std::string("listing_") + part, json(value), true});
    }
    return {};
}

Result<std::string> upsert_message_draft(store::Database& connection, const records::ComposeMessageDraftInput& request,
                                         const json& approved_input, std::string_view status,
                                         std::string_view grounding_status, std::string_view source_summary,
                                         const std::optional<std::string>& ai_request_id) {
    const std::string draft_id = request.draft_id ? *request.draft_id
                                                  : ai::new_hashed_record_id("message_draft", request.worker_id);
    const std::int64_t now = store::now_ms();
    std::optional<std::string> listing_title = request.subject;
    std::optional<std::string> listing_url;
    std::optional<std::string> run_id = request.worker_run_id;
    if (request.result_id) {
        auto reference = TRY(store::query_row(
            connection, "SELECT title,source_url,worker_run_id FROM worker_results WHERE id=?1 AND worker_id=?2",
            read_listing_reference, *request.result_id, request.worker_id));
        if (reference) {
            listing_title = reference->title;
            listing_url = reference->source_url;
            if (!run_id)
                run_id = reference->run_id;
        }
    }
    const std::string input_text = tovik::json::to_text(ai::execution::redact_secret_fields(approved_input));
    constexpr std::string_view update =
        "DO UPDATE SET ai_request_id=COALESCE(excluded.ai_request_id,message_drafts.ai_request_id),"
        "status=excluded.status,grounding_status=excluded.grounding_status,source_summary=excluded.source_summary,"
        "approved_input_json=excluded.approved_input_json,updated_at=excluded.updated_at";
    const std::string sql =
        "INSERT INTO message_drafts (id,worker_id,worker_run_id,result_id,ai_request_id,destination_type,"
        "destination_label,recipient_display_name,listing_title,listing_url,intent,status,grounding_status,"
        "source_summary,approved_input_json,send_supported,created_at,updated_at) VALUES "
        "(?1,?2,?3,?4,?5,?6,?6,?7,?8,?9,?10,?11,?12,?13,?14,0,?15,?15) ON CONFLICT(id) " +
        std::string(update) + " ON CONFLICT(result_id) WHERE result_id IS NOT NULL AND dismissed=0 " +
        std::string(update);
    TRY(store::execute(connection, sql, draft_id, request.worker_id, run_id, request.result_id, ai_request_id,
                       request.channel, request.recipient_display_name, listing_title, listing_url, request.intent,
                       status, grounding_status, source_summary, input_text, now));
    if (!request.result_id)
        return draft_id;
    auto active = TRY(store::query_row(connection, "SELECT id FROM message_drafts WHERE result_id=?1 AND dismissed=0",
                                       store::read_text_row, *request.result_id));
    if (!active)
        return fail("Message draft was not saved");
    return *active;
}

Result<> check_open_draft_of_worker(store::Database& connection, std::string_view draft_id,
                                    std::string_view worker_id) {
    auto open = TRY(store::query_row(
        connection, "SELECT dismissed=0 FROM message_drafts WHERE id=?1 AND worker_id=?2",
        [](const store::Row& row) { return row.boolean(0); }, draft_id, worker_id));
    if (!open)
        return fail("Message draft not found");
    if (!*open)
        return fail("Restore the dismissed draft before editing, regenerating, or revising it");
    return {};
}

Result<items::MessageDraft> read_saved_draft(store::Database& connection, std::string_view worker_id,
                                             std::string_view draft_id, std::string_view missing) {
    auto draft = TRY(items::read_message_draft(connection, worker_id, draft_id));
    if (!draft)
        return fail(std::string(missing));
    return std::move(*draft);
}

Result<std::string> add_message_draft_version(store::Database& connection, std::string_view draft_id,
                                              records::MessageVersionOrigin origin, const json& output,
                                              const records::AiValidationResult& validation,
                                              const std::optional<std::string>& revision_instruction,
                                              UserModified user_modified) {
    std::optional<store::Transaction> own;
    if (connection.is_autocommit())
        own.emplace(TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate)));
    const std::string version_id = ai::new_hashed_record_id("message_version", draft_id);
    const json& body = tovik::json::member_or_null(output, "message_body");
    const json& subject = tovik::json::member_or_null(output, "subject");
    const bool has_sources = output.is_object() && output.contains("used_source_ids");
    const std::string sources = has_sources ? tovik::json::to_text(output.at("used_source_ids")) : std::string("[]");
    const std::string validation_status = grounding_status_of(validation.outcome);
    const bool modified = user_modified == UserModified::yes;
    TRY(store::execute(
        connection,
        "INSERT INTO message_draft_versions (id,draft_id,version_number,origin,message_body,subject,validation_status,"
        "validation_json,source_refs_json,user_modified,revision_instruction,created_at) SELECT ?1,?2,"
        "COALESCE(MAX(version_number),0)+1,?3,?4,?5,?6,?7,?8,?9,?10,?11 FROM message_draft_versions WHERE draft_id=?2",
        version_id, draft_id, records::text_of(origin), body.is_string() ? body.get<std::string>() : std::string(),
        subject.is_string() ? std::optional(subject.get<std::string>()) : std::nullopt, validation_status,
        records::write_text(validation), sources, modified, revision_instruction, store::now_ms()));
    if (is_grounded(validation.outcome)) {
        TRY(store::execute(connection,
                           "UPDATE message_drafts SET current_version_id=?2,status='ready_for_review',"
                           "grounding_status=?3,user_edited=CASE WHEN ?4=1 THEN 1 ELSE user_edited END,updated_at=?5 "
                           "WHERE id=?1",
                           draft_id, version_id, validation_status, modified, store::now_ms()));
    } else {
        auto current = TRY(store::query_row(connection,
                                            "SELECT version.validation_status FROM message_drafts draft JOIN "
                                            "message_draft_versions version ON version.id=draft.current_version_id "
                                            "WHERE draft.id=?1",
                                            store::read_text_row, draft_id));
        if (current)
            TRY(store::execute(connection,
                               "UPDATE message_drafts SET status='ready_for_review',grounding_status=?2,updated_at=?3 "
                               "WHERE id=?1",
                               draft_id, *current, store::now_ms()));
        else
            TRY(store::execute(connection,
                               "UPDATE message_drafts SET status='needs_attention',grounding_status=?2,updated_at=?3 "
                               "WHERE id=?1",
                               draft_id, validation_status, store::now_ms()));
    }
    if (own)
        TRY(own->commit());
    return version_id;
}

}  // namespace tovik::grounding
