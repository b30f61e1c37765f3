#include "runs/scheduler/run_schedule_resume.h"

#include <optional>
#include <string>

#include "run_records/run_writes.h"
#include "run_records/worker_status.h"
#include "runs/locations/execution_modes.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "workers/schedules/schedule_rules.h"

namespace tovik::runs {

Result<> save_run_schedule_resume_state(store::Database& connection, std::string_view run_id) {
    TRY(run_records::save_schedule_resume_state(connection, run_id));
    return {};
}

namespace {

struct RunSchedule {
    std::string worker_id;
    std::string worker_status;
    std::string schedule_type;
    std::string schedule_config;
    std::string execution_mode;
    std::optional<std::string> resume_status;
    std::optional<std::int64_t> resume_at;
    bool preserved = false;
    std::optional<std::string> campaign_occurrence_id;
    std::optional<std::int64_t> campaign_preserved_next_run_at;
    std::optional<std::int64_t> scheduled_for;
};

Result<RunSchedule> read_run_schedule(const store::Row& row) {
    RunSchedule schedule;
    schedule.worker_id = TRY(row.text(0));
    schedule.worker_status = TRY(row.text(1));
    schedule.schedule_type = TRY(row.text(2));
    schedule.schedule_config = TRY(row.optional_text(3)).value_or("{}");
    schedule.execution_mode = TRY(row.text(4));
    schedule.resume_status = TRY(row.optional_text(5));
    schedule.resume_at = TRY(row.optional_integer(6));
    schedule.preserved = TRY(row.optional_integer(7)).value_or(0) != 0;
    schedule.campaign_occurrence_id = TRY(row.optional_text(8));
    schedule.campaign_preserved_next_run_at = TRY(row.optional_integer(9));
    schedule.scheduled_for = TRY(row.optional_integer(10));
    return schedule;
}

std::optional<std::int64_t> next_run_to_give_back(const RunSchedule& run, std::string_view status, std::int64_t now) {
    if (status == "paused" || status == "draft")
        return std::nullopt;
    if (run.resume_status && run.preserved)
        return run.resume_at;
    if (!run.resume_status && run.campaign_occurrence_id)
        return run.campaign_preserved_next_run_at;
    if (run.scheduled_for)
        return workers::next_run_after_missed(run.schedule_type, run.schedule_config, *run.scheduled_for, now);
    return workers::compute_next_run_at(run.schedule_type, run.schedule_config, now);
}

}  // namespace

Result<> restore_worker_schedule_after_run(store::Database& connection, std::string_view run_id, std::int64_t now,
                                           LastRun last_run) {
    auto run = TRY(store::query_row(
        connection,
        "SELECT w.id,w.status,w.schedule_type,w.schedule_config,r.execution_mode,r.schedule_resume_status,"
        "r.schedule_resume_at,r.schedule_resume_preserved,r.campaign_occurrence_id,"
        "r.campaign_preserved_next_run_at,CASE WHEN r.trigger_type='scheduled' THEN r.scheduled_for END "
        "FROM worker_runs r JOIN workers w ON w.id=r.worker_id WHERE r.id=?1",
        read_run_schedule, run_id));
    if (!run)
        return fail("The run was not found.");
    if (is_isolated_test_mode(run->execution_mode) || run->execution_mode == "call_task")
        return {};
    std::string status = run->resume_status.value_or(run->worker_status == "paused" ? "paused" : "active");
    std::optional<std::int64_t> next_run = next_run_to_give_back(*run, status, now);
    bool record_last_run = last_run == LastRun::record && run->execution_mode != "validation";
    TRY(run_records::set_worker_status_after_run(connection, run->worker_id, status, next_run, now, record_last_run));
    return {};
}

}  // namespace tovik::runs
