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

Result<nlohmann::json> read_handoff_view(const store::Row& row) {
    nlohmann::json view = nlohmann::json::object();
    view["id"] = TRY(row.text(0));
    view["workerId"] = TRY(row.text(1));
    view["draftId"] = TRY(row.text(2));
    view["scheduledFor"] = TRY(row.integer(3));
    view["status"] = TRY(row.text(4));
    view["title"] = TRY(row.text(5));
    view["completedAt"] = json::integer_or_null(TRY(row.optional_integer(6)));
    return view;
}

}  // namespace

Result<nlohmann::json> schedule_marketing_handoff(const records::ScheduleMarketingHandoffInput& input) {
    store::Database connection = TRY(tables::open_database_with_foreign_keys());
    std::string worker_id = TRY(handoffs::insert_scheduled_marketing_handoff(connection, input));
    return build_marketing_workspace(connection, worker_id);
}

Result<std::vector<nlohmann::json>> list_marketing_handoffs() {
    store::Database connection = TRY(tables::open_database_with_foreign_keys());
    TRY(handoffs::refresh_marketing_handoffs(connection, store::now_ms()));
    store::Statement statement = TRY(connection.prepare(
        "SELECT h.id,h.worker_id,h.draft_id,h.scheduled_for,h.status,d.title,h.completed_at FROM marketing_handoffs h "
        "JOIN marketing_drafts d ON d.id=h.draft_id ORDER BY h.scheduled_for DESC,h.id"));
    return store::list_rows(statement, read_handoff_view);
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
