/*
 * Judges handoff rows by their approval and the clock, and hands over the bundle of one that is
 * due. A row stored as scheduled or ready can be out of date, so its status is worked out again
 * when needed. The refresh writes that result back, while the reminder reader puts it only in the
 * copy it returns. The loader tests time, stored status and approval itself, so it doesn't need a
 * refresh to have run first.
 */
#include "marketing/handoffs/handoff_records.h"

#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "marketing/handoffs/handoff_authorization.h"
#include "marketing/tables/marketing_store.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"
#include "store/time_and_ids/clock.h"

namespace tovik::marketing::handoffs {

namespace {

constexpr std::string_view k_unavailable =
    "This handoff is unavailable. Check its scheduled time and the approval of its copy and media.";

// Both reads list the columns in read_row's order.
constexpr std::string_view k_row_by_id =
    "SELECT id, draft_id, worker_id, draft_version_id, authorization_json, content, status, scheduled_for "
    "FROM marketing_handoffs WHERE id=?1";
// A row once stored as needs_review drops out of this selection, so the refresh doesn't turn it
// back to scheduled or ready, even if its approval holds again.
constexpr std::string_view k_open_rows =
    "SELECT id, draft_id, worker_id, draft_version_id, authorization_json, content, status, scheduled_for "
    "FROM marketing_handoffs WHERE status IN ('scheduled','ready')";

// Fills the struct by position. Seven of the eight fields are strings, so a reordered field or
// column would still compile and silently swap values.
Result<HandoffReminder> read_row(const store::Row& row) {
    return HandoffReminder{TRY(row.text(0)), TRY(row.text(1)), TRY(row.text(2)), TRY(row.text(3)),
                           TRY(row.text(4)), TRY(row.text(5)), TRY(row.text(6)), TRY(row.integer(7))};
}

Result<std::optional<HandoffReminder>> stored_row(store::Database& connection, std::string_view id) {
    return store::query_row(connection, k_row_by_id, read_row, id);
}

}  // namespace

Result<std::string> live_handoff_status(store::Database& connection, const HandoffReminder& row, std::int64_t now) {
    if (!TRY(check_handoff_authorization(connection, row.draft_id, row.draft_version_id, row.authorization)))
        return std::string("needs_review");
    // The reminder time itself counts as due: with scheduled_for 1000, now 999 gives scheduled and
    // now 1000 gives ready.
    return std::string(row.scheduled_for > now ? "scheduled" : "ready");
}

Result<> refresh_marketing_handoffs(store::Database& connection, std::int64_t now) {
    auto statement = TRY(connection.prepare(k_open_rows));
    // All rows are read into memory before the first update, so changing statuses can't disturb
    // the selection that is filtered on them.
    auto rows = TRY(store::list_rows(statement, read_row));
    for (const HandoffReminder& row : rows) {
        std::string live = TRY(live_handoff_status(connection, row, now));
        if (live != row.status)
            TRY(store::execute(connection, "UPDATE marketing_handoffs SET status=?2 WHERE id=?1 AND status=?3", row.id,
                               live, row.status));
    }
    return {};
}

Result<HandoffReminder> read_handoff_reminder(store::Database& connection, std::string_view id) {
    auto row = TRY(stored_row(connection, id));
    if (!row)
        return fail("This reminder is unavailable.");
    if (row->status == "scheduled" || row->status == "ready")
        row->status = TRY(live_handoff_status(connection, *row, store::now_ms()));
    return std::move(*row);
}

Result<LoadedHandoff> load_marketing_handoff(store::Database& connection, std::string_view id) {
    auto row = TRY(stored_row(connection, id));
    if (!row)
        return fail("That handoff is no longer available.");
    // Tests the stored status, so a scheduled row past its time loads before any refresh has
    // marked it ready. Completed rows load too and are told apart by the completed flag.
    bool deliverable = row->status == "ready" || row->status == "scheduled" || row->status == "completed";
    if (row->scheduled_for > store::now_ms() || !deliverable)
        return fail(std::string(k_unavailable));
    if (!TRY(check_handoff_authorization(connection, row->draft_id, row->draft_version_id, row->authorization)))
        return fail(std::string(k_unavailable));
    nlohmann::json document = TRY(json::parse(row->authorization));
    // find answers end() on a value that is not an object, so this check also covers a saved text
    // that parses to something else, such as an array.
    auto media = document.find("approvedCreativeVersions");
    if (media == document.end() || !media->is_array())
        return fail("The saved media list is unreadable.");
    return LoadedHandoff{row->draft_id, row->worker_id, row->draft_version_id, row->content,
                         media->get<std::vector<nlohmann::json>>(), row->status == "completed"};
}

Result<nlohmann::json> get_marketing_handoff(std::string_view id) {
    auto connection = TRY(tables::open_database_with_foreign_keys());
    // One snapshot for the row and its approval checks; nothing is written, so the
    // transaction always ends by rolling back.
    auto snapshot = TRY(store::Transaction::begin(connection, store::TransactionKind::Deferred));
    LoadedHandoff handoff = TRY(load_marketing_handoff(connection, id));
    return nlohmann::json{{"id", id},
                          {"draftId", handoff.draft_id},
                          {"versionId", handoff.draft_version_id},
                          {"content", handoff.content},
                          {"media", handoff.media},
                          {"completed", handoff.completed},
                          {"publicationPerformed", false}};
}

}  // namespace tovik::marketing::handoffs
