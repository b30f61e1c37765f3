/*
 * Creates and changes handoff reminders so that a repeated request gives the first answer again.
 * Scheduling and changing both take the write lock, look the request id up in the journal, do
 * their work through the shared insert, and record the request before committing. Because the row
 * and its journal entry are committed together, neither can exist without the other. A reminder
 * that is moved or replaced keeps its row with a closing status, and the new time lives in another
 * row.
 */
#include "marketing/handoffs/handoff_reminders.h"

#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "marketing/handoffs/handoff_authorization.h"
#include "marketing/handoffs/handoff_records.h"
#include "records/engine/json_forms.h"
#include "store/sqlite/query.h"
#include "store/sqlite/transaction.h"
#include "store/time_and_ids/clock.h"
#include "store/time_and_ids/ids.h"
#include "support/crypto.h"

namespace tovik::marketing::handoffs {

namespace {

constexpr std::int64_t k_past_grace_ms = 60'000;
constexpr std::string_view k_changed_reminder =
    "This reminder has changed. Reopen it in Updates to see the current options.";

// The ranges are spelled out in ASCII, so the answer doesn't depend on the locale, and an empty id
// already fails the length test.
bool is_request_id(std::string_view id) {
    if (id.size() < 16 || id.size() > 128)
        return false;
    for (char c : id)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            return false;
    return true;
}

enum class Change { cancel, move, replace };

// Which changes each live status allows.
bool allowed(std::string_view status, Change change) {
    // These are live statuses: a row stored as scheduled whose approval has lapsed arrives here as
    // needs_review, so it can be replaced or cancelled but not moved.
    if (status == "scheduled" || status == "ready")
        return change != Change::replace;
    if (status == "needs_review")
        return change != Change::move;
    // Cancelling a cancelled reminder succeeds again under a new request id. Completed and
    // replaced reminders fall through and allow no change.
    if (status == "cancelled")
        return change == Change::cancel;
    return false;
}

}  // namespace

// The lookup uses the request id alone, and scheduling and changes share the journal, so an id
// spent on one counts as used for the other. The whole intent text must match; a different time
// under the same id is refused.
Result<std::optional<std::string>> check_handoff_request(store::Database& connection, std::string_view request_id,
                                                         std::string_view intent) {
    if (!is_request_id(request_id))
        return fail("Reopen the reminder to start a new request.");
    struct Earlier {
        std::string intent;
        std::string handoff_id;
    };
    auto earlier = TRY(store::query_row(
        connection, "SELECT intent, handoff_id FROM marketing_handoff_requests WHERE request_id=?1",
        [](const store::Row& row) -> Result<Earlier> { return Earlier{TRY(row.text(0)), TRY(row.text(1))}; },
        request_id));
    if (!earlier)
        return std::optional<std::string>{};
    if (earlier->intent != intent)
        return fail("These details changed after the request was sent. Review them again.");
    return std::optional<std::string>(earlier->handoff_id);
}

// Call it in the transaction that wrote the handoff. source_id is empty for a newly scheduled
// handoff and holds the changed reminder's id for a change.
Result<> record_handoff_request(store::Database& connection, std::string_view request_id, std::string_view intent,
                                const std::optional<std::string>& source_id, std::string_view handoff_id) {
    return store::execute(
        connection, "INSERT INTO marketing_handoff_requests (request_id, intent, source_id, handoff_id) VALUES (?1, ?2, ?3, ?4)",
        request_id, intent, source_id, handoff_id);
}

Result<std::string> insert_handoff_reminder(store::Database& connection, std::string_view draft_id,
                                            const HandoffBundle& bundle, std::string_view authorization,
                                            std::int64_t scheduled_for, std::string_view key) {
    std::int64_t now = store::now_ms();
    // With now at 100000, a time of 40000 is still accepted and 39999 is refused. A time already
    // passed within the grace is stored as scheduled and reads as ready at once.
    if (scheduled_for < now - k_past_grace_ms)
        return fail("Choose a reminder time that has not passed.");
    // Only open rows count as identical, and the oldest wins. When one is found, key is not stored
    // anywhere, and the caller gets the id of a row it did not create.
    auto identical = TRY(store::query_row(
        connection,
        "SELECT id FROM marketing_handoffs WHERE draft_id=?1 AND scheduled_for=?2 AND draft_version_id=?3 "
        "AND authorization_json=?4 AND status IN ('scheduled','ready') ORDER BY created_at, id LIMIT 1",
        [](const store::Row& row) { return row.text(0); }, draft_id, scheduled_for, bundle.draft_version_id,
        authorization));
    if (identical)
        return *identical;
    std::string id = store::new_id("handoff");
    TRY(store::execute(connection,
                       "INSERT INTO marketing_handoffs (id, worker_id, draft_id, draft_version_id, scheduled_for, status, "
                       "authorization_json, content, idempotency_key, created_at) "
                       "VALUES (?1, ?2, ?3, ?4, ?5, 'scheduled', ?6, ?7, ?8, ?9)",
                       id, bundle.worker_id, draft_id, bundle.draft_version_id, scheduled_for, authorization,
                       bundle.copy, key, now));
    return id;
}

Result<std::string> insert_scheduled_marketing_handoff(store::Database& connection,
                                                       const records::ScheduleMarketingHandoffInput& input) {
    // The write lock is taken before the journal is read, so two copies of one request can't both
    // find it unused.
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    std::string intent = records::write_text(input);
    if (input.request_id) {
        // A retry is answered before the draft is loaded, so it still succeeds if the draft's
        // approval has changed since the first request.
        if (auto earlier = TRY(check_handoff_request(connection, *input.request_id, intent)))
            return TRY(read_handoff_reminder(connection, *earlier)).worker_id;
    }
    HandoffBundle bundle = TRY(load_approved_draft_copy(connection, input.draft_id));
    if (input.versions)
        TRY(check_handoff_bundle_unchanged(*input.versions, bundle.draft_version_id, bundle.media));
    std::string authorization = build_handoff_authorization(bundle.draft_version_id, bundle.media);
    std::string key;
    if (input.request_id) {
        key = "create-" + *input.request_id;
    } else {
        // Without a request id the key comes from the details themselves: draft d1 with
        // authorization A at time 5000 hashes "d1:A:5000", so the same call made twice yields the
        // same key and inserts once.
        key = support::sha1_hex(input.draft_id + ":" + authorization + ":" + std::to_string(input.scheduled_for));
        bool exists = TRY(store::query_bool(
            connection, "SELECT EXISTS(SELECT 1 FROM marketing_handoffs WHERE idempotency_key=?1)", key));
        if (exists)
            return bundle.worker_id;
    }
    std::string handoff_id =
        TRY(insert_handoff_reminder(connection, input.draft_id, bundle, authorization, input.scheduled_for, key));
    if (input.request_id)
        TRY(record_handoff_request(connection, *input.request_id, intent, std::nullopt, handoff_id));
    TRY(transaction.commit());
    return bundle.worker_id;
}

Result<std::string> change_marketing_handoff(store::Database& connection, const records::ReminderChange& change) {
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    std::string intent = records::write_text(change);
    if (auto earlier = TRY(check_handoff_request(connection, change.request_id, intent)))
        return *earlier;
    HandoffReminder reminder = TRY(read_handoff_reminder(connection, change.id));
    std::string result;
    std::string new_status;
    if (std::holds_alternative<records::CancelReminder>(change.edit)) {
        if (!allowed(reminder.status, Change::cancel))
            return fail(std::string(k_changed_reminder));
        result = reminder.id;
        new_status = "cancelled";
    } else if (const auto* move = std::get_if<records::MoveReminder>(&change.edit)) {
        if (!allowed(reminder.status, Change::move))
            return fail(std::string(k_changed_reminder));
        // This also protects the insert below. At an unchanged time its search for an identical
        // open row would find this very reminder, which would then be marked replaced with no
        // successor.
        if (move->scheduled_for == reminder.scheduled_for)
            return fail("Choose a different reminder time.");
        nlohmann::json saved = TRY(json::parse(reminder.authorization));
        auto media = saved.find("approvedCreativeVersions");
        if (!saved.is_object() || media == saved.end() || !media->is_array())
            return fail("The saved media list is unavailable.");
        // A move keeps the copy and version saved with the reminder, not the draft's current ones.
        // The media list stays empty because the insert doesn't read it; the media travel inside
        // the authorization text, whose shape was checked above.
        HandoffBundle frozen{reminder.worker_id, reminder.draft_version_id, reminder.content, {}};
        result = TRY(insert_handoff_reminder(connection, reminder.draft_id, frozen, reminder.authorization,
                                             move->scheduled_for, "move-" + change.request_id));
        new_status = "replaced";
    } else {
        const auto& replace = std::get<records::ReplaceReminder>(change.edit);
        if (!allowed(reminder.status, Change::replace))
            return fail(std::string(k_changed_reminder));
        HandoffBundle bundle = TRY(load_approved_draft_copy(connection, reminder.draft_id));
        TRY(check_handoff_bundle_unchanged(replace.versions, bundle.draft_version_id, bundle.media));
        // Closed before the insert, because a row shown as needs_review may still be stored as
        // scheduled and could be found as its own identical replacement. If a later step fails,
        // the rollback undoes this update.
        TRY(store::execute(connection, "UPDATE marketing_handoffs SET status='replaced' WHERE id=?1", reminder.id));
        std::string authorization = build_handoff_authorization(bundle.draft_version_id, bundle.media);
        result = TRY(insert_handoff_reminder(connection, reminder.draft_id, bundle, authorization,
                                             replace.scheduled_for, "replace-" + change.request_id));
        new_status = "replaced";
    }
    // The immediate transaction keeps every other writer out, so the status needs no guard.
    TRY(store::execute(connection, "UPDATE marketing_handoffs SET status=?2 WHERE id=?1", reminder.id, new_status));
    // For a cancellation the source and the result are the same id; a retry gets that result back
    // from the journal.
    TRY(record_handoff_request(connection, change.request_id, intent, reminder.id, result));
    TRY(transaction.commit());
    return result;
}

}  // namespace tovik::marketing::handoffs
