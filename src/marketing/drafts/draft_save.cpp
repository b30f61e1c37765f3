/*
 * Stores a new version of a marketing draft and makes it the current one, withdrawing any approval
 * the draft had. save_marketing_draft opens the connection and transaction, lets
 * add_marketing_draft_version check and write, commits, and then answers with the worker's
 * workspace. Code that already holds a transaction can call add_marketing_draft_version directly.
 * The origin request id makes a repeated request harmless: the second call succeeds without
 * writing.
 */
#include "marketing/drafts/draft_save.h"

#include <nlohmann/json.hpp>

#include "json/writer.h"
#include "marketing/profile/content_formats.h"
#include "marketing/tables/marketing_store.h"
#include "marketing/workspace/workspace.h"
#include "store/sqlite/query.h"
#include "store/sqlite/transaction.h"
#include "store/time_and_ids/clock.h"
#include "store/time_and_ids/ids.h"
#include "support/text.h"

namespace tovik::marketing::drafts {

Result<bool> marketing_origin_request_exists(store::Database& connection, std::string_view table,
                                             const std::optional<std::string>& request_id) {
    if (!request_id || support::is_blank(*request_id))
        return false;
    // A table name cannot be a bound parameter in SQL, so it is joined into the text, which is why
    // it must be a fixed name from the code. The request id is bound.
    return store::query_bool(connection, "SELECT COUNT(*) > 0 FROM " + std::string(table) + " WHERE origin_request_id=?1",
                             *request_id);
}

std::optional<nlohmann::json> normalize_marketing_draft_output(const nlohmann::json& item) {
    if (!item.is_object())
        return std::nullopt;
    auto title = item.find("title");
    auto content = item.find("content");
    if (title == item.end() || !title->is_string() || content == item.end() || !content->is_string())
        return std::nullopt;
    auto call = item.find("callToAction");
    // The keys change from callToAction to call_to_action on the way. An item with only title "A"
    // and content "B" comes out with both texts and a null call_to_action; other keys are dropped.
    return nlohmann::json{{"title", *title},
                          {"content", *content},
                          {"call_to_action", call == item.end() ? nlohmann::json() : *call}};
}

Result<> add_marketing_draft_version(store::Database& connection, const records::MarketingDraftInput& input) {
    // All refusals come before the first write, so a refused input leaves no draft row behind.
    if (support::is_blank(input.content) || input.source_refs.empty())
        return fail("A marketing draft needs content and grounded source references");
    auto format = find_marketing_format(input.format);
    if (!format)
        return fail("That marketing format is not supported in this release");
    std::size_t characters = support::character_count(input.content);
    // The limit is inclusive: with a maximum of 500, a draft of 500 characters passes and one of
    // 501 is refused. The cast keeps the comparison between signed numbers.
    if (static_cast<std::int64_t>(characters) > format->max_characters)
        return fail("This draft is " + std::to_string(characters) + " characters. The " + std::string(format->label) +
                    " format allows up to " + std::to_string(format->max_characters) + ".");
    // A repeat counts as success, so a retried request is not reported as an error. It is looked
    // up after the checks above, so a repeat with invalid input is still refused.
    if (TRY(marketing_origin_request_exists(connection, "marketing_draft_versions", input.origin_request_id)))
        return {};
    std::string draft_id = input.draft_id.value_or(store::new_id("marketing-draft"));
    std::int64_t now = store::now_ms();
    // For a draft id that already exists the insert is ignored, so title, format, destination and
    // time from the input take effect only with the first version. The row has to be there before
    // the version that refers to it.
    TRY(store::execute(connection,
                       "INSERT OR IGNORE INTO marketing_drafts (id, worker_id, format, title, status, "
                       "intended_destination, intended_time, created_at, updated_at) "
                       "VALUES (?1, ?2, ?3, ?4, 'review_required', ?5, ?6, ?7, ?7)",
                       draft_id, input.worker_id, input.format, input.title, input.intended_destination,
                       input.intended_time, now));
    // COALESCE gives the first version number 1; a draft whose highest version is 3 gets 4.
    // Reading the maximum and inserting must share one write transaction, or two writers could
    // pick the same number.
    std::int64_t number = TRY(store::query_integer(
        connection, "SELECT COALESCE(MAX(version_number), 0) + 1 FROM marketing_draft_versions WHERE draft_id=?1",
        draft_id));
    std::string version_id = store::new_id("marketing-draft-version");
    // A JSON null is treated like a missing validation, so the stored column holds an object that
    // asks for review instead of the text null.
    nlohmann::json validation =
        input.validation && !input.validation->is_null() ? *input.validation : nlohmann::json{{"reviewRequired", true}};
    TRY(store::execute(connection,
                       "INSERT INTO marketing_draft_versions (id, draft_id, version_number, origin, content, "
                       "call_to_action, source_refs_json, claim_annotations_json, validation_json, created_at, "
                       "origin_request_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
                       version_id, draft_id, number, input.origin.value_or("ai_generated"), input.content,
                       input.call_to_action, json::to_text(nlohmann::json(input.source_refs)),
                       json::to_text(nlohmann::json(input.claim_annotations)), json::to_text(validation), now,
                       input.origin_request_id));
    // Clearing approved_version_id along with the status matters to the run status refresh, which
    // accepts a draft only while its approved and current versions are the same. A dismissed draft
    // also comes back into view of its status.
    TRY(store::execute(connection,
                       "UPDATE marketing_drafts SET current_version_id=?2, status='review_required', "
                       "approved_version_id=NULL, approval_validation_json=NULL, dismissed=0, updated_at=?3 "
                       "WHERE id=?1",
                       draft_id, version_id, now));
    return {};
}

Result<nlohmann::json> save_marketing_draft(const records::MarketingDraftInput& input) {
    {
        // The inner block ends the transaction and closes the connection before the workspace is
        // read. If that read fails, the version is already committed; a retry with the same
        // non-blank originRequestId then adds no second one.
        auto connection = TRY(tables::open_database_with_foreign_keys());
        // The draft, its version and the draft's pointer to it are written together, so a
        // failure never leaves a draft without a version or a version that is not current.
        auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
        TRY(add_marketing_draft_version(connection, input));
        TRY(transaction.commit());
    }
    return get_marketing_workspace(input.worker_id);
}

}  // namespace tovik::marketing::drafts
