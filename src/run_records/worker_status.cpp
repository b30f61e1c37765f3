/*
 * Moves workers between statuses, each move being a single UPDATE of the workers table handed to
 * write with its arguments in placeholder order. No function reads the worker first: a condition
 * on the move stands in the WHERE clause, so the check and the change are one statement and a
 * condition that fails shows as a count of 0. Times come from the caller as `now`, which lets
 * several writes of one operation carry the same stamp.
 */
#include "run_records/worker_status.h"

#include "run_records/owner_statement.h"

namespace tovik::run_records {

using detail::write;

Result<std::int64_t> mark_worker_needs_attention(store::Database& connection, std::string_view worker_id,
                                                 std::int64_t now) {
    return write(connection, "UPDATE workers SET status='needs_attention',next_run_at=NULL,updated_at=?2 WHERE id=?1",
                 worker_id, now);
}

// Differs from the function above only in not touching next_run_at, so a time already planned is
// still in the row when the hold ends.
Result<std::int64_t> mark_worker_needs_attention_keeping_next_run(store::Database& connection,
                                                                  std::string_view worker_id, std::int64_t now) {
    return write(connection, "UPDATE workers SET status='needs_attention',updated_at=?2 WHERE id=?1", worker_id, now);
}

Result<std::int64_t> mark_run_worker_needs_attention(store::Database& connection, std::string_view run_id,
                                                     std::int64_t now) {
    // The subquery finds the worker through its run. An unknown run id makes it NULL, which equals
    // no id, so nothing changes and the answer is 0.
    return write(connection,
                 "UPDATE workers SET status='needs_attention',next_run_at=NULL,updated_at=?2 "
                 "WHERE id=(SELECT worker_id FROM worker_runs WHERE id=?1)",
                 run_id, now);
}

Result<std::int64_t> mark_run_worker_needs_attention_keeping_next_run(store::Database& connection,
                                                                      std::string_view run_id, std::int64_t now) {
    return write(connection,
                 "UPDATE workers SET status='needs_attention',updated_at=?2 "
                 "WHERE id=(SELECT worker_id FROM worker_runs WHERE id=?1)",
                 run_id, now);
}

Result<std::int64_t> mark_workers_with_reviewed_calls_needing_attention(store::Database& connection, std::int64_t now) {
    // The join goes through parent_run_id, so the worker held is the one whose run made the call,
    // not the called child's. IN matches a worker once however many of its calls wait: three such
    // calls change one row. The parent run's own status is not looked at.
    return write(connection,
                 "UPDATE workers SET status='needs_attention',next_run_at=NULL,updated_at=?1 WHERE id IN "
                 "(SELECT r.worker_id FROM task_call_invocations i JOIN worker_runs r ON r.id=i.parent_run_id "
                 "WHERE i.status='needs_review')",
                 now);
}

Result<std::int64_t> pause_worker_when(store::Database& connection, std::string_view worker_id, std::int64_t now,
                                       bool when) {
    // `when` is bound as ?3 and ends the WHERE clause: false matches no row, so the caller can
    // pass its decision in without branching and gets 0.
    return write(connection, "UPDATE workers SET status='paused',next_run_at=NULL,updated_at=?2 WHERE id=?1 AND ?3",
                 worker_id, now, when);
}

Result<std::int64_t> release_worker_from_attention(store::Database& connection, std::string_view worker_id,
                                                   std::optional<std::int64_t> next_run_at, std::int64_t now) {
    // The status guard makes a repeat harmless: a second call finds the worker active, answers 0
    // and leaves the first call's next_run_at in place.
    return write(
        connection,
        "UPDATE workers SET status='active',next_run_at=?2,updated_at=?3 WHERE id=?1 AND status='needs_attention'",
        worker_id, next_run_at, now);
}

Result<std::int64_t> mark_worker_active(store::Database& connection, std::string_view worker_id,
                                        std::optional<std::int64_t> next_run_at, std::int64_t now) {
    return write(connection, "UPDATE workers SET status='active',next_run_at=?2,updated_at=?3 WHERE id=?1", worker_id,
                 next_run_at, now);
}

Result<std::int64_t> set_worker_status(store::Database& connection, std::string_view worker_id, std::string_view status,
                                       std::optional<std::int64_t> next_run_at, std::int64_t now) {
    // The status text is stored without a check here, so it must be spelled exactly as the
    // literals that other statements compare with, such as 'needs_attention'.
    return write(connection, "UPDATE workers SET status=?2,next_run_at=?3,updated_at=?4 WHERE id=?1", worker_id, status,
                 next_run_at, now);
}

Result<std::int64_t> set_worker_status_after_run(store::Database& connection, std::string_view worker_id,
                                                 std::string_view status, std::optional<std::int64_t> next_run_at,
                                                 std::int64_t now, bool started) {
    // With last_run_at 300 and `now` 500, started true gives 500, while false writes 300 back;
    // updated_at becomes 500 either way.
    return write(connection,
                 "UPDATE workers SET status=?2,next_run_at=?3,updated_at=?4,"
                 "last_run_at=CASE WHEN ?5 THEN ?4 ELSE last_run_at END WHERE id=?1",
                 worker_id, status, next_run_at, now, started);
}

Result<std::int64_t> mark_worker_running(store::Database& connection, std::string_view worker_id, std::int64_t now) {
    return write(connection, "UPDATE workers SET status='running',updated_at=?2 WHERE id=?1", worker_id, now);
}

Result<std::int64_t> mark_run_worker_running(store::Database& connection, std::string_view run_id, std::int64_t now) {
    return write(
        connection,
        "UPDATE workers SET status='running',updated_at=?2 WHERE id=(SELECT worker_id FROM worker_runs WHERE id=?1)",
        run_id, now);
}

Result<std::int64_t> mark_worker_started(store::Database& connection, std::string_view worker_id, std::int64_t now) {
    return write(connection, "UPDATE workers SET status='running',last_run_at=?2,updated_at=?2 WHERE id=?1", worker_id,
                 now);
}

Result<std::int64_t> pause_every_scheduled_worker(store::Database& connection) {
    // Workers in needs_attention keep that status, and next_run_at stays in the paused rows,
    // unlike in pause_worker_when.
    return write(connection, "UPDATE workers SET status = 'paused' WHERE status IN ('active','running')");
}

}  // namespace tovik::run_records
