/*
 * Holds the SQL that opens, closes and reopens step attempts, with one statement per function,
 * passed to write together with its values. No function starts a transaction, so related changes
 * to step runs and groups have to be kept together by the caller. Updates find attempts by step
 * run or by run; most also require the status 'running', which leaves finished attempts as they
 * were. Functions that look at step runs or groups see their state at the moment of the call, so
 * the order of calls matters.
 */
#include "run_records/attempt_writes.h"

#include "run_records/owner_statement.h"

namespace tovik::run_records {

using detail::write;

// The attempt is picked by the step run's attempt_count, not by its status: with a count of 3,
// attempt 3 becomes failed even if it was already closed. The count therefore has to be right
// before the call.
Result<std::int64_t> fail_current_attempt(store::Database& connection, std::string_view step_run_id, std::int64_t now,
                                          std::string_view error) {
    return write(connection,
                 "UPDATE worker_step_attempts SET status='failed',completed_at=?2,error_message=?3 WHERE "
                 "worker_step_run_id=?1 AND attempt_number=(SELECT attempt_count FROM worker_step_runs "
                 "WHERE id=?1)",
                 step_run_id, now, error);
}

// Here the status decides, not the number, so an attempt that has already ended keeps its time and
// error text.
Result<std::int64_t> fail_running_attempts(store::Database& connection, std::string_view step_run_id, std::int64_t now,
                                           std::string_view error) {
    return write(connection,
                 "UPDATE worker_step_attempts SET status='failed',completed_at=?2,error_message=?3 "
                 "WHERE worker_step_run_id=?1 AND status='running'",
                 step_run_id, now, error);
}

// An error text already on the attempt stays, whereas complete_current_attempt clears it.
Result<std::int64_t> complete_running_attempts(store::Database& connection, std::string_view step_run_id,
                                               std::int64_t now) {
    return write(connection,
                 "UPDATE worker_step_attempts SET status='completed',completed_at=?2 WHERE "
                 "worker_step_run_id=?1 AND status='running'",
                 step_run_id, now);
}

// Has to run while the groups are still 'active', which is why cancel_repeat_groups_of_run changes
// the group rows last. It reaches the attempts of the group steps themselves, not those of their
// body steps.
Result<std::int64_t> skip_stopped_repeat_group_attempts(store::Database& connection, std::string_view run_id,
                                                        std::int64_t now) {
    return write(connection,
                 "UPDATE worker_step_attempts SET status='skipped',completed_at=?2,error_message='Repeated "
                 "group stopped by the user.' WHERE worker_run_id=?1 AND status='running' AND "
                 "worker_step_run_id IN (SELECT parent_step_run_id FROM repeat_item_runs WHERE "
                 "worker_run_id=?1 AND status='active')",
                 run_id, now);
}

// Also covers groups already 'aborted', so a group step's attempt that is still running is closed
// even if the group row was changed earlier.
Result<std::int64_t> fail_open_repeat_group_attempts(store::Database& connection, std::string_view run_id,
                                                     std::int64_t now, std::string_view message) {
    return write(connection,
                 "UPDATE worker_step_attempts SET status='failed',completed_at=?2,error_message=?3 WHERE "
                 "worker_run_id=?1 AND status='running' AND worker_step_run_id IN "
                 "(SELECT parent_step_run_id FROM repeat_item_runs WHERE worker_run_id=?1 AND status IN "
                 "('active','aborted'))",
                 run_id, now, message);
}

// One time serves as both start and creation. Functions that look for the current attempt compare
// attempt_number with the step run's attempt_count, so the two have to agree.
Result<std::int64_t> insert_running_attempt(store::Database& connection, std::string_view attempt_id,
                                            std::string_view step_run_id, std::string_view run_id,
                                            std::int64_t attempt_number, std::int64_t now) {
    return write(connection,
                 "INSERT INTO worker_step_attempts(id,worker_step_run_id,worker_run_id,attempt_number,status,"
                 "started_at,created_at) VALUES(?1,?2,?3,?4,'running',?5,?5)",
                 attempt_id, step_run_id, run_id, attempt_number, now);
}

// Takes every running attempt of the run, including those of group steps. If these are to carry
// the group's own message, skip_stopped_repeat_group_attempts has to come first, as it finds only
// running ones.
Result<std::int64_t> skip_stopped_attempts(store::Database& connection, std::string_view run_id, std::int64_t now) {
    return write(connection,
                 "UPDATE worker_step_attempts SET status='skipped',completed_at=?2,"
                 "error_message='Stopped by the user' WHERE worker_run_id=?1 AND status='running'",
                 run_id, now);
}

// The number and the running status have to match together: a late result for attempt 1 changes
// nothing once attempt 1 is closed and attempt 2 is running. The error text is written in any case
// and replaces an earlier one.
Result<std::int64_t> finish_running_attempt(store::Database& connection, std::string_view step_run_id,
                                            std::string_view run_id, std::string_view status, std::int64_t now,
                                            std::optional<std::string_view> error, std::int64_t attempt_number) {
    return write(connection,
                 "UPDATE worker_step_attempts SET status=?3,completed_at=?4,error_message=?5 WHERE "
                 "worker_step_run_id=?1 AND worker_run_id=?2 AND attempt_number=?6 AND status='running'",
                 step_run_id, run_id, status, now, error, attempt_number);
}

// Reaches the same attempts as skip_stopped_attempts, but with a message chosen by the caller.
Result<std::int64_t> skip_running_attempts_of_run(store::Database& connection, std::string_view run_id,
                                                  std::int64_t now, std::string_view message) {
    return write(connection,
                 "UPDATE worker_step_attempts SET status='skipped',completed_at=?2,error_message=?3 WHERE "
                 "worker_run_id=?1 AND status='running'",
                 run_id, now, message);
}

// Only the attempts of active group steps are spared; a running body step's attempt fails with the
// rest. Once a group leaves 'active' it is no longer spared. In SQL, NOT IN matches nothing if the
// list holds a NULL, so this relies on each group row having its parent id.
Result<std::int64_t> fail_running_attempts_outside_groups(store::Database& connection, std::string_view run_id,
                                                          std::int64_t now, std::string_view message) {
    return write(connection,
                 "UPDATE worker_step_attempts SET status='failed',completed_at=?2,error_message=?3 WHERE "
                 "worker_run_id=?1 AND status='running' AND worker_step_run_id NOT IN (SELECT "
                 "parent_step_run_id FROM repeat_item_runs WHERE worker_run_id=?1 AND status='active')",
                 run_id, now, message);
}

// An attempt that was already marked failed with exactly this message is turned into a skipped
// one. A failure with any other text is a real result and stays.
Result<std::int64_t> skip_unstarted_attempt(store::Database& connection, std::string_view step_run_id,
                                            std::int64_t attempt_number, std::int64_t now, std::string_view message) {
    return write(connection,
                 "UPDATE worker_step_attempts SET status='skipped',completed_at=?3,error_message=?4 WHERE "
                 "worker_step_run_id=?1 AND attempt_number=?2 AND (status='running' OR (status='failed' AND "
                 "error_message=?4))",
                 step_run_id, attempt_number, now, message);
}

// Leaves the error text as it is, and touches the given attempt only while it is running.
Result<std::int64_t> skip_running_attempt(store::Database& connection, std::string_view step_run_id,
                                          std::int64_t attempt_number, std::int64_t now) {
    return write(connection,
                 "UPDATE worker_step_attempts SET status='skipped',completed_at=?3 WHERE worker_step_run_id=?1 AND "
                 "attempt_number=?2 AND status='running'",
                 step_run_id, attempt_number, now);
}

// Makes no exception for repeated groups, unlike fail_running_attempts_outside_groups.
Result<std::int64_t> fail_running_attempts_of_run(store::Database& connection, std::string_view run_id,
                                                  std::int64_t now, std::string_view message) {
    return write(connection,
                 "UPDATE worker_step_attempts SET status='failed',completed_at=?2,error_message=?3 "
                 "WHERE worker_run_id=?1 AND status='running'",
                 run_id, now, message);
}

// The step run has to be 'waiting' while its attempt is still 'running', so this call belongs
// before any change to the waiting step runs.
Result<std::int64_t> fail_waiting_attempts_of_run(store::Database& connection, std::string_view run_id,
                                                  std::int64_t now, std::string_view message) {
    return write(connection,
                 "UPDATE worker_step_attempts SET status='failed',completed_at=?2,error_message=?3 WHERE "
                 "worker_run_id=?1 AND status='running' AND worker_step_run_id IN "
                 "(SELECT id FROM worker_step_runs WHERE worker_run_id=?1 AND status='waiting')",
                 run_id, now, message);
}

// The completion time identifies which completion is undone: if the attempt was completed at 1000
// and the caller passes 1005, nothing changes. Only the latest attempt by attempt_count can be
// reopened.
Result<std::int64_t> reopen_completed_attempt(store::Database& connection, std::string_view step_run_id,
                                              std::string_view run_id, std::int64_t completed_at) {
    return write(connection,
                 "UPDATE worker_step_attempts SET status='running',completed_at=NULL WHERE worker_step_run_id=?1 "
                 "AND worker_run_id=?2 AND attempt_number=(SELECT attempt_count FROM worker_step_runs WHERE "
                 "id=?1) AND status='completed' AND completed_at=?3",
                 step_run_id, run_id, completed_at);
}

// The attempt has to be the latest by number and still running, within the given run; otherwise
// nothing is changed. Clearing the error removes text left from before the completion.
Result<std::int64_t> complete_current_attempt(store::Database& connection, std::string_view step_run_id,
                                              std::int64_t now, std::string_view run_id) {
    return write(connection,
                 "UPDATE worker_step_attempts SET "
                 "status='completed',completed_at=?2,error_message=NULL WHERE "
                 "worker_step_run_id=?1 AND worker_run_id=?3 AND "
                 "attempt_number=(SELECT attempt_count FROM worker_step_runs "
                 "WHERE id=?1) AND status='running'",
                 step_run_id, now, run_id);
}

}  // namespace tovik::run_records
