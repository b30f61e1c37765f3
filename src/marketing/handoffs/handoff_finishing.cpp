#include "marketing/handoffs/handoff_finishing.h"

#include <string>

#include <nlohmann/json.hpp>

#include "json/value_helpers.h"
#include "marketing/handoffs/handoff_authorization.h"
#include "marketing/handoffs/handoff_records.h"
#include "marketing/handoffs/handoff_reminders.h"
#include "marketing/workspace/workspace.h"
#include "records/marketing/marketing_inputs.h"
#include "marketing/tables/marketing_store.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"
#include "store/time_and_ids/clock.h"

namespace tovik::marketing {

namespace {

constexpr std::string_view k_review_bundle = "Review the current approved bundle before finishing its handoff";

// One handoff as the list reads it: its view and what its live status is judged from.
struct ListedHandoff {
    nlohmann::json view;
    handoffs::HandoffReminder row;
};

Result<ListedHandoff> read_listed_handoff(const store::Row& row) {
    ListedHandoff listed;
    nlohmann::json& view = listed.view;
    view = nlohmann::json::object();
    listed.row.id = TRY(row.text(0));
    view["id"] = listed.row.id;
    listed.row.worker_id = TRY(row.text(1));
    view["workerId"] = listed.row.worker_id;
    listed.row.draft_id = TRY(row.text(2));
    view["draftId"] = listed.row.draft_id;
    listed.row.scheduled_for = TRY(row.integer(3));
    view["scheduledFor"] = listed.row.scheduled_for;
    listed.row.status = TRY(row.text(4));
    view["title"] = TRY(row.text(5));
    view["completedAt"] = json::integer_or_null(TRY(row.optional_integer(6)));
    listed.row.draft_version_id = TRY(row.text(7));
    listed.row.authorization = TRY(row.text(8));
    return listed;
}

}  // namespace

Result<nlohmann::json> schedule_marketing_handoff(const records::ScheduleMarketingHandoffInput& input) {
    store::Database connection = TRY(tables::open_database_with_foreign_keys());
    std::string worker_id = TRY(handoffs::insert_scheduled_marketing_handoff(connection, input));
    return build_marketing_workspace(connection, worker_id);
}

// The list shows each scheduled or ready handoff with its live status, judged as the
// handoff refresh judges it, rather than running the refresh: a list that wrote would
// wait for, and be refused beside, every other process's write, where a read answers at
// once. The publication tick's refresh writes the stored status; the finish and the
// changes of a reminder judge the live status themselves, as this list does.
Result<std::vector<nlohmann::json>> list_marketing_handoffs() {
    store::Database connection = TRY(tables::open_database_with_foreign_keys());
    // One snapshot for the rows and their approval checks; nothing is written, so the
    // transaction always ends by rolling back.
    auto snapshot = TRY(store::Transaction::begin(connection, store::TransactionKind::Deferred));
    store::Statement statement = TRY(connection.prepare(
        "SELECT h.id,h.worker_id,h.draft_id,h.scheduled_for,h.status,d.title,h.completed_at,h.draft_version_id,"
        "h.authorization_json FROM marketing_handoffs h JOIN marketing_drafts d ON d.id=h.draft_id "
        "ORDER BY h.scheduled_for DESC,h.id"));
    std::vector<ListedHandoff> rows = TRY(store::list_rows(statement, read_listed_handoff));
    const std::int64_t now = store::now_ms();
    std::vector<nlohmann::json> views;
    views.reserve(rows.size());
    for (ListedHandoff& listed : rows) {
        const bool open = listed.row.status == "scheduled" || listed.row.status == "ready";
        listed.view["status"] =
            open ? TRY(handoffs::live_handoff_status(connection, listed.row, now)) : listed.row.status;
        views.push_back(std::move(listed.view));
    }
    return views;
}

Result<> finish_marketing_handoff(std::string_view id) {
    store::Database connection = TRY(tables::open_database_with_foreign_keys());
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    struct Handoff {
        std::string draft_id;
        std::string draft_version_id;
        std::string authorization_json;
        std::string status;
        std::int64_t scheduled_for;
    };
    std::optional<Handoff> handoff = TRY(store::query_row(
        connection,
        "SELECT draft_id,draft_version_id,authorization_json,status,scheduled_for FROM marketing_handoffs WHERE id=?1",
        [](const store::Row& row) -> Result<Handoff> {
            return Handoff{TRY(row.text(0)), TRY(row.text(1)), TRY(row.text(2)), TRY(row.text(3)),
                           TRY(row.integer(4))};
        },
        id));
    if (!handoff)
        return fail("Query returned no rows");
    if (handoff->status == "completed")
        return {};
    std::int64_t now = store::now_ms();
    if ((handoff->status != "scheduled" && handoff->status != "ready") || now < handoff->scheduled_for)
        return fail(std::string(k_review_bundle));
    if (!TRY(handoffs::check_handoff_authorization(connection, handoff->draft_id, handoff->draft_version_id,
                                          handoff->authorization_json)))
        return fail(std::string(k_review_bundle));
    TRY(store::execute(connection, "UPDATE marketing_handoffs SET status='completed',completed_at=?2 WHERE id=?1", id,
                       now));
    return transaction.commit();
}

}  // namespace tovik::marketing
