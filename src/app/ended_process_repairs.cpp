#include "app/ended_process_repairs.h"

#include "campaigns/campaign_tables.h"
#include "campaigns/marketing_campaign_programs.h"
#include "marketing/recovery/interrupted_marketing_work.h"
#include "runs/recovery/interrupted_run_recovery.h"
#include "store/carriers/run_carriers.h"
#include "store/sqlite/connection.h"
#include "store/time_and_ids/clock.h"

namespace tovik::app {

// In the order of the start-up: the marketing runs before the general recovery of runs,
// which would otherwise fail them without their executions and occurrences, and the
// campaign claims after it.
Result<std::int64_t> repair_work_of_ended_processes() {
    TRY(marketing::recovery::recover_interrupted_marketing_work(store::RepairTime::later));
    auto connection = TRY(store::open_database());
    store::CarrierCheck carriers(connection, store::RepairTime::later);
    const std::int64_t recovered = TRY(runs::recover_interrupted_runs(connection, store::now_ms(), carriers));
    auto campaign_connection = TRY(campaigns::open_campaign_database());
    TRY(campaigns::replan_abandoned_task_runs(campaign_connection, store::RepairTime::later));
    return recovered;
}

}  // namespace tovik::app
