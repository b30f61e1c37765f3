/*
 * Hands a draft's current text over for manual sending, and flips a draft between dismissed and
 * active. The hand-off reads the draft, then its current version, then the send attempts, and
 * builds its answer only after each of these has passed; it writes nothing. Dismissing and
 * restoring share one update inside an immediate transaction, with an extra check for a restore.
 */
#include "items/feed/message_draft_actions.h"

#include <optional>
#include <string>

#include "json/writer.h"
#include "records/grounding/message_draft_vocabulary.h"
#include "store/time_and_ids/clock.h"
#include "store/sqlite/query.h"
#include "store/sqlite/transaction.h"

namespace tovik::items {

namespace {

struct SendableDraft {
    std::string grounding_status;
    std::optional<std::string> listing_url;
    std::optional<std::string> current_version_id;
    bool send_supported = false;
};

// Reads just the columns the hand-off decides on. A dismissed draft is filtered out by the query,
// so it looks the same as an id that does not exist. The failure text stays internal, since
// request_message_send replaces it with its own sentence.
Result<SendableDraft> read_sendable_draft(store::Database& connection, std::string_view id) {
    auto statement = TRY(connection.prepare(
        "SELECT grounding_status,listing_url,current_version_id,send_supported FROM message_drafts "
        "WHERE id=?1 AND dismissed=0"));
    TRY(statement.bind_all(id));
    if (!TRY(statement.step()))
        return fail("no draft");
    const store::Row row = statement.row();
    SendableDraft draft;
    draft.grounding_status = TRY(row.text(0));
    draft.listing_url = TRY(row.optional_text(1));
    draft.current_version_id = TRY(row.optional_text(2));
    draft.send_supported = TRY(row.integer(3)) == 1;
    return draft;
}

// The current version's text, read only from a version of this draft whose own checks
// passed: the draft's grounding alone is not trusted to vouch for the text it hands over.
Result<std::string> version_body(store::Database& connection, std::string_view draft_id,
                                 std::string_view version_id) {
    // Both ids must match, so a current_version_id that points at another draft's version finds no
    // row and is refused instead of handing over foreign text.
    auto statement = TRY(connection.prepare(
        "SELECT message_body,validation_status FROM message_draft_versions WHERE id=?1 AND draft_id=?2"));
    TRY(statement.bind_all(version_id, draft_id));
    if (!TRY(statement.step()))
        return fail("The draft has no message version");
    if (!records::is_accepted_grounding(TRY(statement.row().text(1))))
        return fail("Resolve the draft's validation issue before sending");
    return statement.row().text(0);
}

}  // namespace

Result<std::string> request_message_send(store::Database& connection, std::string_view id, SendRequest request) {
    if (request != SendRequest::by_user)
        return fail("Sending requires an explicit user action");
    // Any failure to read the draft reads as a missing draft, so a damaged row never
    // reaches the clipboard.
    auto draft = read_sendable_draft(connection, id);
    if (!draft)
        return fail("Message draft not found");
    if (!records::is_accepted_grounding(draft->grounding_status))
        return fail("Resolve the draft's validation issue before sending");
    if (!draft->current_version_id)
        return fail("The draft has no message version");
    // The text is fetched before the send attempts are looked up, so a version that fails its own
    // validation is reported as such even when it was also sent.
    std::string body = TRY(version_body(connection, id, *draft->current_version_id));
    // The check is per version: after version 1 was sent, a new version 2 of the same draft can
    // still be handed over.
    if (TRY(draft_version_send_started(connection, id, *draft->current_version_id)))
        return fail("This exact draft version has already been sent");
    if (draft->send_supported)
        return fail("The deterministic marketplace sender is not enabled in this build");

    // The object is written by hand to fix the key order, since a default nlohmann::json object
    // would sort its keys. The texts go through json::write_string for quoting and escaping; a
    // missing listing URL becomes a bare null, so the key is still there.
    std::string answer = R"({"mode":"copy_required","message":)";
    json::write_string(answer, "Tovik cannot send on this marketplace yet. The reviewed message was copied so you "
                               "can open the listing and send it yourself.");
    answer += R"(,"destinationUrl":)";
    if (draft->listing_url)
        json::write_string(answer, *draft->listing_url);
    else
        answer += "null";
    answer += R"(,"messageBody":)";
    json::write_string(answer, body);
    answer += '}';
    return answer;
}

Result<bool> draft_version_send_started(store::Database& connection, std::string_view draft_id,
                                        std::string_view version_id) {
    // EXISTS yields one row even when the table has no matching attempt, so "not sent" arrives as
    // a plain false and not as an empty result.
    return store::query_bool(connection,
                             "SELECT EXISTS(SELECT 1 FROM message_send_attempts WHERE draft_id=?1 AND version_id=?2 "
                             "AND status IN ('sending','sent'))",
                             draft_id, version_id);
}

Result<> dismiss_message_draft(store::Database& connection, std::string_view id, bool dismissed) {
    // The restore check and the change are one immediate transaction, so no other draft of
    // the same result can become active between them.
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    // Only a restore runs this check. The self-join looks for another undismissed draft with the
    // same result_id; a draft without a result has no rivals and can be restored at any time.
    if (!dismissed &&
        TRY(store::query_bool(connection,
                              "SELECT EXISTS(SELECT 1 FROM message_drafts target JOIN message_drafts active "
                              "ON active.result_id=target.result_id AND active.id<>target.id AND active.dismissed=0 "
                              "WHERE target.id=?1 AND target.result_id IS NOT NULL)",
                              id)))
        return fail("A newer active draft already exists for this result. Dismiss it before restoring this version.");
    // The flag and the status change together so they cannot disagree. A restored draft goes to
    // 'ready_for_review' whatever status it had before it was dismissed.
    TRY(store::execute(connection,
                       "UPDATE message_drafts SET dismissed=?2,status=CASE WHEN ?2=1 THEN 'dismissed' ELSE "
                       "'ready_for_review' END,updated_at=?3 WHERE id=?1",
                       id, dismissed ? 1 : 0, store::now_ms()));
    // SQLite counts a matched row even when its values stay the same, so zero means that no draft
    // has this id, and dismissing an already dismissed draft still succeeds.
    if (connection.changes() == 0)
        return fail("Message draft not found");
    return transaction.commit();
}

}  // namespace tovik::items
