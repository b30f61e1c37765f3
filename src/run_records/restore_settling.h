/*
 * Five UPDATE texts that close what a backup held as unfinished: step runs and attempts become
 * skipped, runs become cancelled, each with a message saying why. An end time already present is
 * kept, and the others get the time of the restore. A row once settled no longer matches its
 * statement, so running one again changes nothing.
 */
#pragma once
// The statements that settle the run records of a restored backup, for the restore's own
// ordered list of settling statements (each runs only when its guard table exists, in the
// order that list gives). Nothing here runs a statement.

#include <string_view>

namespace tovik::run_records {

// The time in milliseconds, in whole seconds: 1700000000 becomes 1700000000000. It is a macro so
// that it joins the neighbouring literals into one constant text, and is undefined below to stay
// out of the including files.
#define TOVIK_RESTORE_NOW "CAST(strftime('%s','now') AS INTEGER)*1000"

inline constexpr std::string_view k_skip_restored_step_runs =
    "UPDATE worker_step_runs SET status = 'skipped', completed_at = COALESCE(completed_at, " TOVIK_RESTORE_NOW
    "), "
    "resume_at = NULL, error_message = 'Backup restored; start a new run after reviewing external outcomes.' "
    "WHERE status IN ('queued','running','waiting','paused','approval_required','iterating','waiting_for_child')";
inline constexpr std::string_view k_skip_restored_attempts =
    "UPDATE worker_step_attempts SET status = 'skipped', completed_at = COALESCE(completed_at, " TOVIK_RESTORE_NOW
    "), "
    "error_message = 'Backup restored; unfinished attempts will not be replayed.' WHERE status = 'running'";
// Takes failed runs that still have an active repeat item, which k_cancel_restored_runs does not
// match. It must run while those items still say active.
inline constexpr std::string_view k_cancel_restored_repeat_group_runs =
    "UPDATE worker_runs SET status = 'cancelled', completed_at = COALESCE(completed_at, " TOVIK_RESTORE_NOW
    "), "
    "resume_at = NULL, error_summary = 'Backup restored; this unfinished repeated group will not be replayed. "
    "Review external outcomes before starting a new run.' WHERE status = 'failed' AND id IN "
    "(SELECT worker_run_id FROM repeat_item_runs WHERE status = 'active')";
// Both sides of an unfinished call are settled, the calling run and the called one, where they
// stand as failed. This too reads the call's status, so it must come before anything that changes
// it.
inline constexpr std::string_view k_cancel_restored_call_runs =
    "UPDATE worker_runs SET status = 'cancelled', completed_at = COALESCE(completed_at, " TOVIK_RESTORE_NOW
    "), "
    "resume_at = NULL, error_summary = 'Backup restored; this unfinished child call will not be replayed. "
    "Review external outcomes before starting a new run.' WHERE status = 'failed' AND id IN "
    "(SELECT parent_run_id FROM task_call_invocations WHERE status IN ('active','paused','needs_review') "
    "UNION SELECT child_run_id FROM task_call_invocations WHERE status IN ('active','paused','needs_review'))";
// Failed is not in this list, so a run that simply failed keeps its status and its own error text.
inline constexpr std::string_view k_cancel_restored_runs =
    "UPDATE worker_runs SET status = 'cancelled', completed_at = COALESCE(completed_at, " TOVIK_RESTORE_NOW
    "), "
    "resume_at = NULL, error_summary = 'Backup restored; historical execution will not be replayed. "
    "Review external outcomes before starting a new run.' "
    "WHERE status IN ('queued','running','waiting','paused','approval_required')";

#undef TOVIK_RESTORE_NOW

}  // namespace tovik::run_records
