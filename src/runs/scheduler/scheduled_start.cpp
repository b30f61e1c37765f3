#include "runs/scheduler/scheduled_start.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

#include "run_records/worker_records.h"
#include "store/app_tables/activity.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"
#include "support/saturating.h"
#include "workers/schedules/schedule_rules.h"

namespace tovik::runs {

namespace {

// What the start's first transaction read, and what the retry row is later
// guarded by.
struct DueSnapshot {
    std::int64_t next_run_at = 0;
    std::int64_t updated_at = 0;
    std::optional<std::string> active_plan_version_id;
    std::string schedule_type;
    std::string schedule_config;
    std::uint32_t attempts = 0;
};

Result<DueSnapshot> read_due_snapshot(const store::Row& row) {
    DueSnapshot snapshot;
    snapshot.next_run_at = TRY(row.integer(0));
    snapshot.updated_at = TRY(row.integer(1));
    snapshot.active_plan_version_id = TRY(row.optional_text(2));
    snapshot.schedule_type = TRY(row.text(3));
    snapshot.schedule_config = TRY(row.text(4));
    snapshot.attempts = TRY(row.optional_u32(5)).value_or(0);
    return snapshot;
}

constexpr const char* k_due_snapshot_query = R"sql(
SELECT w.next_run_at,w.updated_at,w.active_plan_version_id,w.schedule_type,w.schedule_config,
       COALESCE(q.attempts,0)
FROM workers w LEFT JOIN worker_schedule_retries q ON q.worker_id=w.id
WHERE w.id=?1 AND w.status='active' AND w.schedule_type!='manual' AND w.next_run_at IS NOT NULL
  AND w.next_run_at<=?2 AND (q.retry_at IS NULL OR q.retry_at<=?2)
  AND NOT EXISTS(SELECT 1 FROM worker_runs r WHERE r.worker_id=w.id
                 AND r.status IN ('running','paused','waiting','approval_required')))sql";

// Written only while the worker is exactly as the snapshot saw it and no run of
// the occurrence has appeared, so a delay never outlives an edit or a start it
// raced with.
constexpr const char* k_guarded_retry_upsert = R"sql(
INSERT INTO worker_schedule_retries(worker_id,attempts,retry_at,advice)
SELECT w.id,?7,?8,?9 FROM workers w LEFT JOIN worker_schedule_retries q ON q.worker_id=w.id
WHERE w.id=?1 AND w.status='active' AND w.next_run_at=?2 AND w.updated_at=?3
  AND w.active_plan_version_id IS ?4 AND w.schedule_type=?5 AND w.schedule_config=?6
  AND COALESCE(q.attempts,0)=?10
  AND NOT EXISTS(SELECT 1 FROM worker_runs r WHERE r.worker_id=w.id
                 AND (r.status IN ('running','paused','waiting','approval_required')
                      OR (r.trigger_type='scheduled' AND r.scheduled_for=?2)))
ON CONFLICT(worker_id) DO UPDATE SET attempts=excluded.attempts,retry_at=excluded.retry_at,
  advice=excluded.advice)sql";

// A race with another start (a live run holds the worker or its website session) or with an
// edit of the worker (its schedule changed), or a tick of a process that shows no website
// pane meeting a browser run (the window's next tick starts it): the next tick looks at the
// worker again.
bool is_benign_refusal(const Error& refusal) {
    return refusal.is(ErrorKind::in_use) || refusal.is(ErrorKind::stale) || refusal.is(ErrorKind::no_pane);
}

// Reads the snapshot of a worker that is still due and catches up missed
// occurrences, in one immediate transaction; none when the worker is no longer
// due.
Result<std::optional<DueSnapshot>> claim_due_occurrence(store::Database& connection, std::string_view worker_id,
                                                        std::int64_t now) {
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    auto snapshot = TRY(store::query_row(connection, k_due_snapshot_query, read_due_snapshot, worker_id, now));
    if (!snapshot)
        return std::optional<DueSnapshot>{};
    // One run stands for any number of missed occurrences and carries the latest
    // of them; a delayed start keeps the occurrence it was delayed on.
    if (snapshot->attempts == 0) {
        std::int64_t latest =
            workers::latest_due_run_at(snapshot->schedule_type, snapshot->schedule_config, snapshot->next_run_at, now);
        if (latest != snapshot->next_run_at) {
            TRY(run_records::set_worker_next_run(connection, worker_id, latest, now));
            snapshot->next_run_at = latest;
            snapshot->updated_at = now;
        }
    }
    TRY(transaction.commit());
    return snapshot;
}

Result<ScheduledStartOutcome> delay_start(store::Database& connection, std::string_view worker_id,
                                          const DueSnapshot& snapshot, std::string_view refusal, std::int64_t now) {
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    std::uint32_t attempts =
        snapshot.attempts == std::numeric_limits<std::uint32_t>::max() ? snapshot.attempts : snapshot.attempts + 1;
    std::int64_t retry_at = support::saturating_add(now, scheduled_retry_delay(snapshot.attempts));
    std::string advice = delayed_start_advice(refusal);
    auto upsert = TRY(connection.prepare(k_guarded_retry_upsert));
    TRY(upsert.bind_all(worker_id, snapshot.next_run_at, snapshot.updated_at, snapshot.active_plan_version_id,
                        snapshot.schedule_type, snapshot.schedule_config, static_cast<std::int64_t>(attempts), retry_at,
                        advice, static_cast<std::int64_t>(snapshot.attempts)));
    TRY(upsert.run());
    bool written = connection.changes() == 1;
    if (written && snapshot.attempts == 0) {
        std::string message = "Scheduled start delayed. ";
        message.append(advice);
        TRY(store::record_activity(connection, worker_id, std::nullopt, "scheduled_start_delayed", message,
                                   {{"scheduledFor", snapshot.next_run_at}}));
    }
    TRY(transaction.commit());
    return written ? ScheduledStartOutcome::Delayed : ScheduledStartOutcome::NotStarted;
}

}  // namespace

std::int64_t scheduled_retry_delay(std::uint32_t attempts) {
    return std::min<std::int64_t>(60'000LL << std::min<std::uint32_t>(attempts, 4), 900'000);
}

std::string delayed_start_advice(std::string_view refusal) {
    struct Advice {
        std::string_view refusal;
        std::string_view advice;
    };
    static constexpr std::array<Advice, 7> k_advice{{
        {"There are no enabled steps in this test range.", "Enable at least one step in the task plan."},
        {"Attach a career profile before activating document preparation.", "Attach a career profile to this task."},
        {"Add confirmed career experience before activating document "
         "preparation.",
         "Add confirmed experience to the career profile."},
        {"Open Provide items in the task plan and add your input records before "
         "running.",
         "Open Provide items in the task plan and add your input records."},
        {"Confirm your full name in the career profile before preparing "
         "application documents.",
         "Confirm your full name in the career profile."},
        {"Choose and save a billing account in this installed task\u2019s AI "
         "model settings before running the step.",
         "Choose and save a billing account in this installed task\u2019s AI "
         "model settings before running the step."},
        {"Reconnect the selected seller-message account in Settings, or choose "
         "another account and start a new run.",
         "Reconnect the seller-message account in Settings or choose another "
         "account on the step."},
    }};
    for (const auto& entry : k_advice)
        if (refusal == entry.refusal)
            return std::string(entry.advice);
    if (refusal.starts_with("Add an enabled Open a website step before"))
        return "Add an Open a website step before the first browser action.";
    return "Review the task setup, then retry its scheduled start.";
}

Result<> check_scheduled_run_still_due(store::Database& connection, std::string_view worker_id,
                                       std::string_view trigger_type, std::optional<std::int64_t> scheduled_for,
                                       std::int64_t now) {
    if (trigger_type != "scheduled")
        return {};
    bool due =
        scheduled_for && TRY(store::query_bool(connection,
                                               "SELECT EXISTS(SELECT 1 FROM workers WHERE id=?1 AND status='active' "
                                               "AND "
                                               "schedule_type!='manual' AND next_run_at=?2 AND next_run_at<=?3)",
                                               worker_id, *scheduled_for, now));
    if (!due)
        return fail(ErrorKind::stale, "The task's schedule changed before this run could start.");
    return {};
}

Result<ScheduledStartOutcome> start_due_scheduled_worker(store::Database& connection, std::string_view worker_id,
                                                         std::int64_t now, const platform::shell::AppHandle& app,
                                                         const ScheduledRunStarter& start_run) {
    auto snapshot = TRY(claim_due_occurrence(connection, worker_id, now));
    if (!snapshot)
        return ScheduledStartOutcome::NotStarted;
    auto started = start_run(connection, app, worker_id, snapshot->next_run_at, now);
    if (started) {
        // A start declined without a message started nothing: counting it as a
        // start would let a worker that is declined at every tick use up the tick's
        // starts for ever.
        if (*started == RunStartAnswer::declined)
            return ScheduledStartOutcome::NotStarted;
        return snapshot->attempts > 0 ? ScheduledStartOutcome::StartedAfterRetry : ScheduledStartOutcome::Started;
    }
    if (is_benign_refusal(started.error()))
        return ScheduledStartOutcome::NotStarted;
    return delay_start(connection, worker_id, *snapshot, started.error(), now);
}

}  // namespace tovik::runs
