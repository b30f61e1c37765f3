/*
 * Loads message drafts and their versions from two tables into records, and declares the JSON key
 * of each record field. A draft row is read first and its versions are then fetched by a query of
 * their own, so a listing runs one query for the drafts plus one for each draft. The row readers
 * take columns by position, which ties them to the select lists in this file. The listing wraps
 * these queries in one transaction unless the caller already holds one.
 */
#include "items/feed/message_drafts.h"

#include <nlohmann/json.hpp>

#include "records/engine/json_forms.h"
#include "store/sqlite/json_column.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"

namespace tovik::items {

// The std::type_identity argument carries no data; it only lets overload resolution pick the
// description for a type without needing an instance of it.
const records::RecordSpec& record_spec(std::type_identity<MessageDraftVersion>) {
    using R = MessageDraftVersion;
    using namespace records;
    // A function-local static is built on the first call, safely even when threads race for it,
    // and later calls return the same object, so the returned reference stays valid. A field's
    // required or optional form follows its member: the std::optional members are the optional
    // ones.
    static const RecordSpec spec = make_record_spec(
        "MessageDraftVersion",
        {
            required<&R::id>("id"),
            required<&R::version_number>("versionNumber"),
            required<&R::origin>("origin"),
            required<&R::message_body>("messageBody"),
            optional<&R::subject>("subject"),
            required<&R::validation_status>("validationStatus"),
            required<&R::validation_json>("validationJson"),
            required<&R::source_refs>("sourceRefs"),
            required<&R::user_modified>("userModified"),
            optional<&R::revision_instruction>("revisionInstruction"),
            required<&R::created_at>("createdAt"),
        },
        UnknownKeys::skip);
    return spec;
}

// Works like the overload for versions. A new member needs an entry here as well as a column in
// both draft queries and a line in the row reader, otherwise it keeps its default value or stays
// out of the JSON form.
const records::RecordSpec& record_spec(std::type_identity<MessageDraft>) {
    using R = MessageDraft;
    using namespace records;
    static const RecordSpec spec = make_record_spec(
        "MessageDraft",
        {
            required<&R::id>("id"),
            required<&R::worker_id>("workerId"),
            optional<&R::worker_run_id>("workerRunId"),
            optional<&R::result_id>("resultId"),
            optional<&R::ai_request_id>("aiRequestId"),
            required<&R::destination_type>("destinationType"),
            required<&R::destination_label>("destinationLabel"),
            optional<&R::recipient_display_name>("recipientDisplayName"),
            optional<&R::listing_title>("listingTitle"),
            optional<&R::listing_url>("listingUrl"),
            required<&R::intent>("intent"),
            required<&R::status>("status"),
            required<&R::grounding_status>("groundingStatus"),
            required<&R::source_summary>("sourceSummary"),
            optional<&R::current_version_id>("currentVersionId"),
            optional<&R::sent_version_id>("sentVersionId"),
            required<&R::user_edited>("userEdited"),
            required<&R::dismissed>("dismissed"),
            required<&R::send_supported>("sendSupported"),
            required<&R::created_at>("createdAt"),
            required<&R::updated_at>("updatedAt"),
            required<&R::versions>("versions"),
        },
        UnknownKeys::skip);
    return spec;
}

namespace {

// Turns a parse failure into the fallback instead of an error, so the caller's TRY covers only the
// reading of the column itself. The caller picks a fallback of the shape that readers of the field
// expect.
nlohmann::json decoded_or(const std::string& text, nlohmann::json fallback) {
    auto value = store::parse_json_column(text);
    return value ? std::move(*value) : std::move(fallback);
}

// Column numbers follow the select list of list_message_draft_versions. Inserting a column there
// shifts the later indexes here, and a shift between two text columns would go unnoticed, because
// both still read as text.
Result<MessageDraftVersion> read_message_draft_version_row(const store::Row& row) {
    MessageDraftVersion version;
    version.id = TRY(row.text(0));
    version.version_number = TRY(row.integer(1));
    version.origin = TRY(row.text(2));
    version.message_body = TRY(row.text(3));
    version.subject = TRY(row.optional_text(4));
    version.validation_status = TRY(row.text(5));
    version.validation_json = decoded_or(TRY(row.text(6)), nlohmann::json::object());
    version.source_refs = decoded_or(TRY(row.text(7)), nlohmann::json::array());
    // SQLite has no boolean type, so flags are stored as integers and any value other than 0
    // counts as set.
    version.user_modified = TRY(row.integer(8)) != 0;
    version.revision_instruction = TRY(row.optional_text(9));
    version.created_at = TRY(row.integer(10));
    return version;
}

// Shared by the listing and the single read, whose select lists must therefore keep the same 21
// columns in the same order. It leaves `versions` empty; both callers fill it afterwards.
Result<MessageDraft> read_message_draft_row(const store::Row& row) {
    MessageDraft draft;
    draft.id = TRY(row.text(0));
    draft.worker_id = TRY(row.text(1));
    draft.worker_run_id = TRY(row.optional_text(2));
    draft.result_id = TRY(row.optional_text(3));
    draft.ai_request_id = TRY(row.optional_text(4));
    draft.destination_type = TRY(row.text(5));
    draft.destination_label = TRY(row.text(6));
    draft.recipient_display_name = TRY(row.optional_text(7));
    draft.listing_title = TRY(row.optional_text(8));
    draft.listing_url = TRY(row.optional_text(9));
    draft.intent = TRY(row.text(10));
    draft.status = TRY(row.text(11));
    draft.grounding_status = TRY(row.text(12));
    draft.source_summary = TRY(row.text(13));
    draft.current_version_id = TRY(row.optional_text(14));
    draft.sent_version_id = TRY(row.optional_text(15));
    draft.user_edited = TRY(row.integer(16)) != 0;
    draft.dismissed = TRY(row.integer(17)) != 0;
    draft.send_supported = TRY(row.integer(18)) != 0;
    draft.created_at = TRY(row.integer(19));
    draft.updated_at = TRY(row.integer(20));
    return draft;
}

Result<std::vector<MessageDraft>> read_drafts(store::Database& connection, std::optional<std::string_view> worker_id) {
    // One statement serves both cases: a NULL parameter makes the first half of the condition true
    // for each row, and otherwise only the given worker's drafts match. Dismissed drafts are
    // included, with the `dismissed` field to tell them apart.
    auto statement = TRY(connection.prepare(
        "SELECT id,worker_id,worker_run_id,result_id,ai_request_id,destination_type,destination_label,"
        "recipient_display_name,listing_title,listing_url,intent,status,grounding_status,source_summary,"
        "current_version_id,sent_version_id,user_edited,dismissed,send_supported,created_at,updated_at "
        "FROM message_drafts WHERE (?1 IS NULL OR worker_id=?1) ORDER BY updated_at DESC"));
    TRY(statement.bind_all(worker_id));
    auto drafts = TRY(store::list_rows(statement, read_message_draft_row));
    // The draft rows are already collected at this point, so the version queries do not run in the
    // middle of stepping the first statement. One failing version query fails the whole listing.
    for (MessageDraft& draft : drafts)
        draft.versions = TRY(list_message_draft_versions(connection, draft.id));
    return drafts;
}

}  // namespace

Result<std::vector<MessageDraftVersion>> list_message_draft_versions(store::Database& connection,
                                                                     std::string_view draft_id) {
    auto statement = TRY(connection.prepare(
        "SELECT id,version_number,origin,message_body,subject,validation_status,validation_json,source_refs_json,"
        "user_modified,revision_instruction,created_at FROM message_draft_versions WHERE draft_id=?1 "
        "ORDER BY version_number DESC"));
    TRY(statement.bind_all(draft_id));
    return store::list_rows(statement, read_message_draft_version_row);
}

Result<std::vector<MessageDraft>> list_message_drafts(store::Database& connection,
                                                      std::optional<std::string_view> worker_id) {
    // SQLite does not allow a BEGIN inside an open transaction. When the caller already holds one,
    // autocommit is off and its transaction gives the reads their common state, so none is begun
    // or committed here.
    if (!connection.is_autocommit())
        return read_drafts(connection, worker_id);
    // A deferred transaction takes no write lock up front. Its view of the store is fixed by the
    // first select and holds for the version queries that follow, so a version saved by another
    // connection in between does not appear under an older draft row.
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Deferred));
    auto drafts = TRY(read_drafts(connection, worker_id));
    TRY(transaction.commit());
    return drafts;
}

Result<std::optional<MessageDraft>> read_message_draft(store::Database& connection, std::string_view worker_id,
                                                      std::string_view draft_id) {
    // The worker id is part of the condition, so a draft that belongs to another worker gives the
    // same empty answer as an unknown id.
    auto statement = TRY(connection.prepare(
        "SELECT id,worker_id,worker_run_id,result_id,ai_request_id,destination_type,destination_label,"
        "recipient_display_name,listing_title,listing_url,intent,status,grounding_status,source_summary,"
        "current_version_id,sent_version_id,user_edited,dismissed,send_supported,created_at,updated_at "
        "FROM message_drafts WHERE id=?1 AND worker_id=?2"));
    TRY(statement.bind_all(draft_id, worker_id));
    // No row is an ordinary answer here, an empty optional inside a successful result; an error is
    // kept for a store that could not be read.
    if (!TRY(statement.step()))
        return std::optional<MessageDraft>{};
    MessageDraft draft = TRY(read_message_draft_row(statement.row()));
    draft.versions = TRY(list_message_draft_versions(connection, draft.id));
    return std::optional(std::move(draft));
}

}  // namespace tovik::items
