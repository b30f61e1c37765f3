/*
 * Writes the rows of the workers table and deletes a worker's runs, passing each statement to the
 * shared write helper and answering the rows changed. Updates and deletes pick the worker by id,
 * so an unknown id gives 0 rather than a failure, and callers that need the worker to exist must
 * check the count. Most changes stamp updated_at with the caller's `now`;
 * set_active_plan_version_quietly and adopt_worker_template leave it alone. Removing a worker with
 * its history takes both delete functions.
 */
#include "run_records/worker_records.h"

#include "run_records/owner_statement.h"

namespace tovik::run_records {

using detail::write;

// A plain insert: an id already in the table is a failure here, where upsert_worker would
// overwrite the row. The draft has a manual schedule and names no next run, and created_at and
// updated_at both get `now`.
Result<std::int64_t> insert_library_draft_worker(store::Database& connection, std::string_view worker_id,
                                                 std::string_view name, std::string_view purpose,
                                                 std::optional<std::string_view> description, std::int64_t now,
                                                 std::string_view plan_version_id) {
    return write(connection,
                 "INSERT INTO workers(id,name,purpose,description,status,schedule_type,schedule_config,created_at,"
                 "updated_at,active_plan_version_id) VALUES(?1,?2,?3,?4,'draft','manual','{}',?5,?5,?6)",
                 worker_id, name, purpose, description, now, plan_version_id);
}

// Without a `plan_version_id` the column becomes NULL, leaving the worker with no active plan
// version.
Result<std::int64_t> set_active_plan_version(store::Database& connection, std::string_view worker_id,
                                             std::optional<std::string_view> plan_version_id, std::int64_t now) {
    return write(connection, "UPDATE workers SET active_plan_version_id=?2,updated_at=?3 WHERE id=?1", worker_id,
                 plan_version_id, now);
}

// Does the same but keeps updated_at, so the worker does not appear edited at this moment.
Result<std::int64_t> set_active_plan_version_quietly(store::Database& connection, std::string_view worker_id,
                                                     std::optional<std::string_view> plan_version_id) {
    return write(connection, "UPDATE workers SET active_plan_version_id=?2 WHERE id=?1", worker_id, plan_version_id);
}

// For an existing id, created_at, template_id and template_version keep their stored values,
// because the update part does not name them; the template arguments count only for a new row. A
// worker created at 100 and written again at 200 ends with created_at 100 and updated_at 200. The
// other columns are replaced outright, so an absent description, next run or browser profile
// erases the stored one. Insert and update both answer 1, so the count does not tell them apart.
Result<std::int64_t> upsert_worker(store::Database& connection, std::string_view worker_id, std::string_view name,
                                   std::string_view purpose, std::optional<std::string_view> description,
                                   std::string_view status, std::string_view schedule_type,
                                   std::string_view schedule_config, std::optional<std::int64_t> next_run_at,
                                   std::int64_t now, std::optional<std::string_view> browser_profile_id,
                                   std::optional<std::string_view> template_id,
                                   std::optional<std::int64_t> template_version) {
    return write(connection,
                 "INSERT INTO workers (id, name, purpose, description, status, schedule_type, schedule_config, "
                 "next_run_at, created_at, updated_at, browser_profile_id, template_id, template_version) VALUES (?1, "
                 "?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?9, ?10, ?11, ?12) ON CONFLICT(id) DO UPDATE SET name=excluded.name, "
                 "purpose=excluded.purpose, description=excluded.description, status=excluded.status, "
                 "schedule_type=excluded.schedule_type, schedule_config=excluded.schedule_config, "
                 "next_run_at=excluded.next_run_at, browser_profile_id=excluded.browser_profile_id, "
                 "updated_at=excluded.updated_at",
                 worker_id, name, purpose, description, status, schedule_type, schedule_config, next_run_at, now,
                 browser_profile_id, template_id, template_version);
}

// Turns the schedule to 'daily' whatever it was, so `schedule_config` must be one for a daily
// schedule. Name and status stay, and an absent `next_run_at` clears the planned run.
Result<std::int64_t> set_worker_daily_definition(store::Database& connection, std::string_view worker_id,
                                                 std::string_view purpose, std::string_view description,
                                                 std::string_view schedule_config,
                                                 std::optional<std::int64_t> next_run_at,
                                                 std::string_view browser_profile_id, std::int64_t now) {
    return write(connection,
                 "UPDATE workers SET purpose=?2,description=?3,schedule_type='daily',schedule_config=?4,next_run_at=?5,"
                 "browser_profile_id=?6,updated_at=?7 WHERE id=?1",
                 worker_id, purpose, description, schedule_config, next_run_at, browser_profile_id, now);
}

// Takes effect only while both template columns are NULL: a worker that already has either one
// keeps what it has and the answer is 0, which makes a repeated call harmless.
Result<std::int64_t> adopt_worker_template(store::Database& connection, std::string_view worker_id,
                                           std::string_view template_id, std::int64_t template_version) {
    return write(connection,
                 "UPDATE workers SET template_id=?2,template_version=?3 WHERE id=?1 AND template_id IS NULL AND "
                 "template_version IS NULL",
                 worker_id, template_id, template_version);
}

// An absent `next_run_at` stores NULL, so no next run stays planned; the schedule itself is not
// changed.
Result<std::int64_t> set_worker_next_run(store::Database& connection, std::string_view worker_id,
                                         std::optional<std::int64_t> next_run_at, std::int64_t now) {
    return write(connection, "UPDATE workers SET next_run_at=?2,updated_at=?3 WHERE id=?1", worker_id, next_run_at,
                 now);
}

// The answer adds both tables: two runs with three step runs each give 6 + 2 = 8. These are two
// statements, so a caller that needs both or neither holds a transaction around the call.
Result<std::int64_t> delete_worker_runs(store::Database& connection, std::string_view worker_id) {
    // Step runs go first because they are found through their worker_runs rows; with the runs
    // already deleted, the subquery would be empty and match none of them.
    std::int64_t removed = TRY(write(connection,
                                     "DELETE FROM worker_step_runs WHERE worker_run_id IN (SELECT id FROM worker_runs "
                                     "WHERE worker_id = ?1)",
                                     worker_id));
    return removed + TRY(write(connection, "DELETE FROM worker_runs WHERE worker_id = ?1", worker_id));
}

// Names only the workers row; the worker's runs are removed through delete_worker_runs.
Result<std::int64_t> delete_worker_record(store::Database& connection, std::string_view worker_id) {
    return write(connection, "DELETE FROM workers WHERE id = ?1", worker_id);
}

// Can replace the profile but not clear it, since `profile_id` is required; upsert_worker accepts
// an absent one.
Result<std::int64_t> set_worker_browser_profile(store::Database& connection, std::string_view worker_id,
                                                std::string_view profile_id, std::int64_t now) {
    return write(connection, "UPDATE workers SET browser_profile_id=?2,updated_at=?3 WHERE id=?1", worker_id,
                 profile_id, now);
}

}  // namespace tovik::run_records
