/*
 * Applies the user's choice about a delayed scheduled start inside one transaction. A guarded
 * query first confirms that the request still describes the worker's current state; then either
 * the retry time or the worker's next start is changed, and an activity is written beside it. Both
 * changes become permanent only at the commit that ends each branch, so an early return leaves
 * them uncommitted.
 */
#include "workers/schedules/delayed_starts.h"

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "run_records/worker_records.h"
#include "store/app_tables/activity.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"
#include "workers/schedules/schedule_rules.h"

namespace tovik::workers {

// The texts stand in the order of the enumerators. The static is built once, on first use, so the
// returned reference stays valid.
const records::EnumSpec& enum_spec(std::type_identity<RecoveryAction>) {
    static const records::EnumSpec spec{"RecoveryAction", {"retry", "skip"}};
    return spec;
}

Result<bool> act_on_delayed_scheduled_start(store::Database& connection, std::string_view worker_id,
                                            int64_t scheduled_for, int64_t retry_at, RecoveryAction action,
                                            int64_t now) {
    // An immediate transaction takes SQLite's write lock at once, so no other connection can start
    // a run or move the schedule between the guard query and the writes.
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    auto guarded = TRY(connection.prepare(R"sql(
SELECT w.schedule_type,w.schedule_config FROM workers w JOIN worker_schedule_retries q ON q.worker_id=w.id
WHERE w.id=?1 AND w.status='active' AND w.schedule_type<>'manual' AND w.next_run_at=?2 AND w.next_run_at<=?4
AND q.retry_at=?3
AND NOT EXISTS(SELECT 1 FROM worker_runs r WHERE r.worker_id=w.id
  AND (r.status IN ('running','paused','waiting','approval_required')
       OR (r.trigger_type='scheduled' AND r.scheduled_for=?2))))sql"));
    // The values bind by position to ?1 to ?4. Matching both the start and the retry time exactly
    // makes a request from an outdated screen find no row, which answers false and not an error.
    TRY(guarded.bind_all(worker_id, scheduled_for, retry_at, now));
    if (!TRY(guarded.step()))
        return false;
    const std::string schedule_type = TRY(guarded.row().text(0));
    const std::string schedule_config = TRY(guarded.row().text(1));
    if (action == RecoveryAction::retry) {
        // A retry that is already due needs no moving; equality counts as due.
        if (now >= retry_at)
            return false;
        auto update = TRY(connection.prepare("UPDATE worker_schedule_retries SET retry_at=?2 WHERE worker_id=?1"));
        TRY(update.bind_all(worker_id, now));
        TRY(update.run());
        TRY(store::record_activity(connection, worker_id, std::nullopt, "scheduled_retry_requested",
                                   "Requested an earlier retry of the delayed scheduled start.",
                                   {{"previousRetryAt", retry_at}, {"retryAt", now}, {"scheduledFor", scheduled_for}}));
        TRY(transaction.commit());
        return true;
    }
    // Stays empty for a "once" schedule, which has no later occurrence, so the worker is left
    // without a next start.
    std::optional<int64_t> next_run_at;
    if (schedule_type != "once") {
        // An hourly start due at 09:00 and skipped at 11:30 moves to 12:00: occurrences missed in
        // between are passed over too. The test below keeps a time that is not ahead of `now` from
        // being stored.
        next_run_at = next_run_after_missed(schedule_type, schedule_config, scheduled_for, now);
        if (!next_run_at || *next_run_at <= now)
            return fail("Tovik could not calculate the next occurrence. Review the task\u2019s schedule before "
                        "skipping this one.");
    }
    TRY(run_records::set_worker_next_run(connection, worker_id, next_run_at, now));
    TRY(store::record_activity(connection, worker_id, std::nullopt, "scheduled_start_skipped",
                               "Skipped the delayed scheduled start.",
                               {{"nextRunAt", next_run_at ? nlohmann::json(*next_run_at) : nlohmann::json(nullptr)},
                                {"scheduledFor", scheduled_for}}));
    TRY(transaction.commit());
    return true;
}

}  // namespace tovik::workers
