/*
 * Finds a worker's active campaign or creates one, so callers get an id either way. The look and
 * the insert are two statements, and they form one step only inside a transaction the caller
 * holds. A second call finds the row that the first one inserted.
 */
#include "marketing/tables/active_campaign.h"

#include "store/sqlite/query.h"
#include "store/time_and_ids/clock.h"
#include "store/time_and_ids/ids.h"

namespace tovik::marketing::tables {

Result<std::string> ensure_active_marketing_campaign(store::Database& connection, std::string_view worker_id) {
    auto existing = TRY(store::query_row(
        connection,
        "SELECT id FROM marketing_campaigns WHERE worker_id=?1 AND status='active' ORDER BY created_at LIMIT 1",
        [](const store::Row& row) { return row.text(0); }, worker_id));
    if (existing)
        return *existing;
    std::string id = store::new_id("marketing-campaign");
    std::int64_t now = store::now_ms();
    TRY(store::execute(connection,
                       "INSERT INTO marketing_campaigns (id, worker_id, name, status, created_at, updated_at) "
                       "VALUES (?1, ?2, 'Ongoing campaign', 'active', ?3, ?3)",
                       id, worker_id, now));
    return id;
}

}  // namespace tovik::marketing::tables
