#include "data_safety/restored_database.h"

#include <string_view>

#include "run_records/restore_settling.h"
#include "run_records/worker_status.h"
#include "store/sqlite/statement.h"

namespace tovik::data_safety {

namespace {

#define NOW "CAST(strftime('%s','now') AS INTEGER)*1000"

struct GuardedStatement {
    std::string_view guard;
    std::string_view sql;
};

// The order matters: the failed runs of open repeated groups and child calls are found
// before those groups and calls are closed, and the general close of runs comes after.
constexpr GuardedStatement settling_statements[] = {
    {"agent_question_links", "DELETE FROM agent_question_links"},
    {"agent_question_grants", "DELETE FROM agent_question_grants"},
    {"worker_step_runs", run_records::k_skip_restored_step_runs},
    {"worker_step_attempts", run_records::k_skip_restored_attempts},
    {"repeat_item_iterations",
     "UPDATE repeat_item_iterations SET status = 'cancelled', completed_at = COALESCE(completed_at, " NOW "), "
     "error_message = 'Backup restored; review external outcomes and start a new run.' "
     "WHERE status IN ('pending','running')"},
    {"repeat_item_runs", run_records::k_cancel_restored_repeat_group_runs},
    {"repeat_item_runs",
     "UPDATE repeat_item_runs SET status = 'cancelled', completed_at = COALESCE(completed_at, " NOW ") "
     "WHERE status = 'active'"},
    {"task_call_invocations", run_records::k_cancel_restored_call_runs},
    {"task_call_invocations",
     "UPDATE task_call_invocations SET status = 'cancelled', settled_at = COALESCE(settled_at, " NOW "), "
     "updated_at = " NOW ", error_message = 'Backup restored; unfinished child calls will not be replayed.' "
     "WHERE status IN ('active','paused','needs_review')"},
    {"worker_runs", run_records::k_cancel_restored_runs},
    {"browser_runtime_state", "DELETE FROM browser_runtime_state"},
    {"local_execution_sessions", "DELETE FROM local_execution_sessions"},
    {"marketing_campaigns", "UPDATE marketing_campaigns SET status = 'paused' WHERE status = 'active'"},
    {"campaign_programs", "UPDATE campaign_programs SET status = 'paused' WHERE status = 'active'"},
    {"marketing_publication_jobs",
     "UPDATE marketing_publication_jobs SET status = 'needs_attention', error_message = 'Backup restored; "
     "verify external publication before scheduling again.' WHERE status IN ('scheduled','running','publishing')"},
    {"marketing_handoffs",
     "UPDATE marketing_handoffs SET status = 'needs_review' WHERE status IN ('scheduled','ready')"},
    {"marketing_workflow_executions",
     "UPDATE marketing_workflow_executions SET status = 'cancelled', error_message = 'Backup restored; start a "
     "new run after review.' WHERE status IN ('running','waiting_for_approval','ready_to_continue')"},
    {"campaign_occurrences",
     "UPDATE campaign_occurrences SET status = 'cancelled' WHERE status IN ('planned','running','waiting_for_approval')"},
    {"campaign_occurrence_task_runs",
     "UPDATE campaign_occurrence_task_runs SET status = 'cancelled' "
     "WHERE status IN ('planned','running','waiting_for_approval')"},
};

#undef NOW

}  // namespace

namespace {

Result<> run_settling(store::Database& connection) {
    TRY(run_records::pause_every_scheduled_worker(connection));
    auto exists = TRY(connection.prepare("SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type='table' AND name=?1)"));
    for (const auto& statement : settling_statements) {
        exists.reset();
        TRY(exists.bind_text(1, statement.guard));
        TRY(exists.step());
        if (TRY(exists.row().integer(0)) == 0)
            continue;
        TRY(connection.execute(statement.sql));
    }
    return connection.execute("COMMIT");
}

}  // namespace

// The copy lies in the restore's own staging folder, which no other connection opens, so
// the transaction takes no writers' turn (whose queue folder would be left in the staged
// data folder); it takes the copy's write lock at once, as every write transaction does.
Result<> settle_restored_database(store::Database& connection) {
    TRY(connection.execute("BEGIN IMMEDIATE"));
    auto settled = run_settling(connection);
    if (!settled && !connection.is_autocommit())
        (void)connection.execute("ROLLBACK");
    return settled;
}

}  // namespace tovik::data_safety
