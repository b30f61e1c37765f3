/*
 * Turns the end of a worker run into a sync of the campaign occurrences, after one lookup that
 * lets runs without a campaign go at once. Errors stop at the outer function, whose caller gets no
 * result.
 */
#include "campaigns/ended_run_sync.h"

#include <iostream>

#include "campaigns/campaign_tables.h"
#include "campaigns/campaign_tick.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/time_and_ids/clock.h"

namespace tovik::campaigns {

namespace {

Result<> sync_if_campaign_run(std::string_view run_id) {
    auto connection = TRY(store::open_database());
    if (!TRY(store::query_bool(
            connection,
            "SELECT EXISTS(SELECT 1 FROM worker_runs WHERE id=?1 AND campaign_occurrence_id IS NOT NULL)", run_id)))
        return {};
    // The plain `open_database` is used above, so the campaign tables are ensured before the sync
    // touches them. The sync gets no run id: it is not limited to this run's occurrence.
    TRY(ensure_campaign_tables(connection));
    return sync_campaign_occurrence_status(connection, store::now_ms());
}

}  // namespace

void sync_occurrence_of_ended_run(std::string_view run_id) {
    if (auto synced = sync_if_campaign_run(run_id); !synced)
        std::cerr << "[tovik-scheduler] The campaign occurrence of run " << run_id
                  << " could not follow its end: " << synced.error() << '\n';
}

}  // namespace tovik::campaigns
