/*
 * Moves a worker and its paused run on after a question has been closed. Both functions use the
 * caller's connection and start no transaction, so their changes stand or fall with the closing
 * itself. The caller updates the question's row first, so that it is no longer pending when
 * blocking questions are considered.
 */
#include "clarifications/worker_release.h"

#include <optional>
#include <string>

#include "items/listings/buyer_listing_watch.h"
#include "questions/information_request_reader.h"
#include "questions/open_run_schedule.h"
#include "run_records/run_transitions.h"
#include "run_records/worker_status.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "workers/schedules/schedule_rules.h"

namespace tovik::clarifications {

namespace {

struct WorkerSchedule {
    std::string type;
    std::string config;
};

Result<WorkerSchedule> read_worker_schedule(const store::Row& row) {
    return WorkerSchedule{TRY(row.text(0)), TRY(row.text(1))};
}

}  // namespace

Result<std::int64_t> release_worker_after_question(store::Database& connection, std::string_view worker_id,
                                                   bool question_blocked_worker, std::int64_t now) {
    // With one other blocking question left, the answer is 1 and the worker is unchanged. A
    // question that did not block the worker also changes nothing.
    std::int64_t blocking = TRY(questions::count_blocking_open_requests(connection, worker_id));
    if (blocking > 0 || !question_blocked_worker)
        return blocking;
    auto schedule = TRY(store::query_row(connection, "SELECT schedule_type,schedule_config FROM workers WHERE id=?1",
                                         read_worker_schedule, worker_id));
    if (!schedule)
        return blocking;
    std::optional<std::int64_t> next_run_at = workers::compute_next_run_at(schedule->type, schedule->config, now);
    // Open runs are given the new state and next run time only if the worker's row really changed,
    // so a worker in another status keeps its own.
    if (TRY(run_records::release_worker_from_attention(connection, worker_id, next_run_at, now)) == 1)
        TRY(questions::keep_worker_state_for_open_runs(connection, worker_id, "active", next_run_at));
    return blocking;
}

Result<bool> complete_paused_run_after_question(store::Database& connection, std::string_view worker_id,
                                                std::string_view run_id, std::int64_t now) {
    // The search checks are recorded only for a run that this call completed.
    if (!TRY(run_records::complete_run_after_questions(connection, run_id, worker_id, now)))
        return false;
    TRY(items::record_buyer_search_checks(connection, worker_id, run_id, items::MarkNew::on_price_change));
    return true;
}

}  // namespace tovik::clarifications
