#include "runs/scheduler/recurrence_schedule_restore.h"

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "run_records/worker_status.h"
#include "store/app_tables/activity.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"
#include "workers/schedules/schedule_rules.h"
#include "workers/schedules/schedule_validation.h"

namespace tovik::runs {

namespace {

struct LostSchedule {
    std::string worker_id;
    std::string schedule_config;
};

Result<LostSchedule> read_lost_schedule(const store::Row& row) {
    return LostSchedule{TRY(row.text(0)), TRY(row.text(1))};
}

std::optional<std::int64_t> restored_next_run(const std::string& schedule_config, std::int64_t now) {
    auto configuration = json::parse(schedule_config);
    if (!configuration || !workers::validate_schedule_config("recurrence", *configuration))
        return std::nullopt;
    return workers::compute_next_run_at("recurrence", schedule_config, now);
}

}  // namespace

Result<> restore_recurrence_schedules(store::Database& connection, std::int64_t now) {
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    auto select =
        TRY(connection.prepare("SELECT w.id,w.schedule_config FROM workers w WHERE w.status='active' "
                               "AND w.schedule_type='recurrence' AND "
                               "w.next_run_at IS NULL AND NOT EXISTS(SELECT 1 FROM worker_runs r WHERE "
                               "r.worker_id=w.id AND r.status IN "
                               "('running','paused','waiting','approval_required'))"));
    std::vector<LostSchedule> lost = TRY(store::list_rows(select, read_lost_schedule));
    for (const auto& worker : lost) {
        auto next_run_at = restored_next_run(worker.schedule_config, now);
        TRY(run_records::set_worker_status(connection, worker.worker_id, next_run_at ? "active" : "needs_attention",
                                           next_run_at, now));
        if (next_run_at)
            TRY(store::record_activity(connection, worker.worker_id, std::nullopt, "schedule_restored",
                                       "Restored the next run from the saved schedule.",
                                       {{"nextRunAt", *next_run_at}}));
        else
            TRY(store::record_activity(connection, worker.worker_id, std::nullopt, "schedule_needs_review",
                                       "This schedule has no upcoming run. Edit its "
                                       "dates and times to enable it again.",
                                       {{"nextRunAt", nullptr}}));
    }
    return transaction.commit();
}

}  // namespace tovik::runs
