/*
 * Creates run rows and writes the columns that lie beside the status. Each function passes one
 * statement to write, with the arguments in the order of their placeholders. The inserts start a
 * run as 'running' and record this process as its carrier in the same row. The updates leave the
 * status of an existing run alone, and most select it by id without testing that status. The
 * schedule functions work together: one saves the worker's state on the run, and two later replace
 * what was saved.
 */
#include "run_records/run_writes.h"

#include "run_records/owner_statement.h"
#include "run_records/run_statuses.h"
#include "store/carriers/run_carriers.h"

namespace tovik::run_records {

using detail::write;

Result<std::int64_t> insert_run(store::Database& connection, std::string_view run_id, std::string_view worker_id,
                                std::int64_t now, std::string_view trigger_type, std::string_view execution_mode,
                                std::optional<std::int64_t> scheduled_for,
                                std::optional<std::string_view> plan_version_id,
                                std::optional<std::string_view> campaign_occurrence_id,
                                std::optional<std::string_view> campaign_assignment_id,
                                std::optional<std::string_view> campaign_input_json,
                                std::optional<std::int64_t> campaign_preserved_next_run_at) {
    // Fourteen columns take twelve parameters: the status is a literal, and ?3 fills both
    // started_at and created_at, so the two are equal in a new run. The carrier mark is fetched
    // while the arguments are built, so a failure there returns before anything is inserted.
    return write(connection,
                 "INSERT INTO worker_runs(id,worker_id,status,started_at,trigger_type,execution_mode,"
                 "scheduled_for,plan_version_id,created_at,campaign_occurrence_id,campaign_assignment_id,"
                 "campaign_input_json,campaign_preserved_next_run_at,carrier_id) "
                 "VALUES(?1,?2,'running',?3,?4,?5,?6,?7,?3,?8,?9,?10,?11,?12)",
                 run_id, worker_id, now, trigger_type, execution_mode, scheduled_for, plan_version_id,
                 campaign_occurrence_id, campaign_assignment_id, campaign_input_json, campaign_preserved_next_run_at,
                 TRY(store::this_process_carrier(connection)));
}

Result<std::int64_t> insert_validation_run(store::Database& connection, std::string_view run_id,
                                           std::string_view worker_id, std::int64_t now,
                                           std::optional<std::string_view> plan_version_id) {
    // The 'validation' mode matters later: save_schedule_resume_state copies the worker's status
    // unchanged for such a run instead of reducing it to 'active'.
    return write(connection,
                 "INSERT INTO worker_runs (id, worker_id, status, started_at, trigger_type, execution_mode, "
                 "plan_version_id, created_at, carrier_id) VALUES (?1, ?2, 'running', ?3, 'manual', 'validation', ?4, "
                 "?3, ?5)",
                 run_id, worker_id, now, plan_version_id, TRY(store::this_process_carrier(connection)));
}

Result<std::int64_t> insert_child_call_run(store::Database& connection, std::string_view run_id,
                                           std::string_view worker_id, std::int64_t now,
                                           std::optional<std::string_view> plan_version_id,
                                           std::string_view plan_json) {
    // The plan snapshot is stored with the row, so a later keep_plan_snapshot does not replace it.
    // The 'call_task' mode keeps the run out of save_schedule_resume_state and
    // keep_schedule_resume_state_of_live_runs.
    return write(connection,
                 "INSERT INTO worker_runs(id,worker_id,status,started_at,trigger_type,execution_mode,"
                 "plan_version_id,plan_json_snapshot,created_at,carrier_id) VALUES(?1,?2,'running',?3,'task_call',"
                 "'call_task',?4,?5,?3,?6)",
                 run_id, worker_id, now, plan_version_id, plan_json, TRY(store::this_process_carrier(connection)));
}

Result<std::int64_t> keep_plan_snapshot(store::Database& connection, std::string_view run_id,
                                        std::string_view plan_json) {
    // The first snapshot wins: once one is stored, a further call matches no row and changes
    // nothing.
    return write(connection, "UPDATE worker_runs SET plan_json_snapshot=?2 WHERE id=?1 AND plan_json_snapshot IS NULL",
                 run_id, plan_json);
}

Result<std::int64_t> set_run_screenshot(store::Database& connection, std::string_view run_id, std::string_view path,
                                        std::string_view metadata_json) {
    // Path and metadata are replaced in one statement, so the metadata never belongs to an earlier
    // screenshot.
    return write(connection, "UPDATE worker_runs SET screenshot_path=?2,screenshot_metadata_json=?3 WHERE id=?1",
                 run_id, path, metadata_json);
}

Result<std::int64_t> mark_run_browser_driven(store::Database& connection, std::string_view run_id) {
    // Shares its column with mark_run_locally_driven, so the later of the two calls decides.
    return write(connection, "UPDATE worker_runs SET runtime_kind='browser' WHERE id=?1", run_id);
}

Result<std::int64_t> mark_run_locally_driven(store::Database& connection, std::string_view run_id) {
    return write(connection, "UPDATE worker_runs SET runtime_kind='local' WHERE id=?1", run_id);
}

Result<std::int64_t> save_schedule_resume_state(store::Database& connection, std::string_view run_id) {
    // Saves the state once: after schedule_resume_status is filled, the last condition stops a
    // second call from overwriting it with a newer worker state. The CASE branches go by order, so
    // a scheduled run gets preserved 0 before its mode is looked at. For a worker in
    // 'needs_attention', a manual validation run saves that status with preserved 1, while a
    // manual run in an ordinary mode saves 'active' with preserved 0. If the worker has no row,
    // the subselects give NULL and the state can still be saved later.
    return write(connection,
                 "UPDATE worker_runs SET "
                 "schedule_resume_status=(SELECT CASE WHEN worker_runs.execution_mode='validation' THEN w.status "
                 "WHEN w.status IN ('paused','draft') THEN w.status ELSE 'active' END FROM workers w "
                 "WHERE w.id=worker_runs.worker_id),"
                 "schedule_resume_at=(SELECT w.next_run_at FROM workers w WHERE w.id=worker_runs.worker_id),"
                 "schedule_resume_preserved=(SELECT CASE WHEN worker_runs.trigger_type='scheduled' THEN 0 "
                 "WHEN worker_runs.execution_mode='validation' OR worker_runs.trigger_type='campaign' THEN 1 "
                 "WHEN w.status='needs_attention' THEN 0 ELSE 1 END FROM workers w WHERE w.id=worker_runs.worker_id) "
                 "WHERE id=?1 AND execution_mode!='call_task' AND schedule_resume_status IS NULL",
                 run_id);
}

Result<std::int64_t> keep_schedule_resume_state_of_open_runs(store::Database& connection, std::string_view worker_id,
                                                             std::string_view status,
                                                             std::optional<std::int64_t> next_run_at) {
    // Open here means without completed_at, whatever the status says. Only runs that already hold
    // a saved state are changed, so this never creates one.
    return write(connection,
                 "UPDATE worker_runs SET schedule_resume_status=?2,schedule_resume_at=?3,schedule_resume_preserved=1 "
                 "WHERE worker_id=?1 AND completed_at IS NULL AND schedule_resume_status IS NOT NULL",
                 worker_id, status, next_run_at);
}

Result<std::int64_t> keep_schedule_resume_state_of_live_runs(store::Database& connection, std::string_view worker_id,
                                                             std::string_view status,
                                                             std::optional<std::int64_t> next_run_at) {
    // Unlike the open-runs variant, this tests the status and needs no saved state, so it can give
    // a run its first one. Besides live runs it takes a failed run, but only if that is the
    // worker's newest, child calls left aside; the higher id decides between equal start times.
    // With failed runs started at 10 and 20, only the one from 20 changes, and if the run from 20
    // completed, neither does.
    return write(connection,
                 "UPDATE worker_runs SET schedule_resume_status=?2,schedule_resume_at=?3,schedule_resume_preserved=1\n"
                 "WHERE worker_id=?1 AND execution_mode<>'call_task'\n"
                 "AND (status IN " TOVIK_LIVE_RUN_STATUSES
                 "\n"
                 "  OR (status='failed' AND id=(SELECT id FROM worker_runs WHERE worker_id=?1 AND "
                 "execution_mode<>'call_task'\n"
                 "                              ORDER BY started_at DESC,id DESC LIMIT 1)))",
                 worker_id, status, next_run_at);
}

Result<std::int64_t> set_run_resume_at(store::Database& connection, std::string_view run_id, std::int64_t resume_at) {
    // Writes the time whatever the run's status. resume_run compares this column with due_by, so
    // the value decides when a due-time resumption can move the run.
    return write(connection, "UPDATE worker_runs SET resume_at=?2 WHERE id=?1", run_id, resume_at);
}

}  // namespace tovik::run_records
