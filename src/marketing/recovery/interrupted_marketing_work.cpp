/*
 * Finds marketing runs left unfinished by a carrier that is gone and marks them, their steps,
 * executions and open campaign items as failed. A first read without the write lock ends the usual
 * case early; a second read inside an immediate transaction decides what is really changed. Each
 * run is then handled in the same order, from its step runs up to its activity event, and a single
 * commit covers them all.
 */
#include "marketing/recovery/interrupted_marketing_work.h"

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/writer.h"
#include "marketing/tables/marketing_store.h"
#include "run_records/run_transitions.h"
#include "run_records/step_run_sweeps.h"
#include "run_records/worker_status.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"
#include "store/time_and_ids/clock.h"
#include "store/time_and_ids/ids.h"

namespace tovik::marketing::recovery {

namespace {

// Holds what the repair needs after the step runs have been changed, read in the column order of
// the query below.
struct InterruptedRun {
    std::string id;
    std::string worker_id;
    std::string execution_id;
    std::string execution_mode;
    // Empty when the run has no queued, running or paused step.
    std::optional<std::string> step_label;
    std::optional<std::string> carrier;
};

// The run's current step: running steps first, then by position and id.
constexpr std::string_view k_interrupted_runs = R"sql(
SELECT r.id, r.worker_id, r.workflow_execution_id, r.execution_mode,
       (SELECT COALESCE(s.label_snapshot, ws.label, 'Marketing step')
          FROM worker_step_runs s LEFT JOIN worker_steps ws ON ws.id = s.worker_step_id
         WHERE s.worker_run_id = r.id AND s.status IN ('queued','running','paused')
         ORDER BY CASE WHEN s.status='running' THEN 0 ELSE 1 END, s.position, s.id LIMIT 1),
       r.carrier_id
  FROM worker_runs r
  JOIN marketing_workflow_executions e ON e.id = r.workflow_execution_id
 WHERE r.status IN ('queued','running')
    OR (r.status IN ('paused','approval_required') AND EXISTS (
          SELECT 1 FROM worker_step_runs s WHERE s.worker_run_id = r.id AND s.status = 'running'))
    OR (r.status = 'approval_required' AND EXISTS (
          SELECT 1 FROM worker_step_runs s WHERE s.worker_run_id = r.id AND s.status = 'queued'
             AND s.step_type_snapshot = 'campaign_image'))
)sql";

// The statuses the query above reads a run in.
constexpr run_records::RunStatuses k_interrupted_statuses = {
    records::run_statuses::queued, records::run_statuses::running, records::run_statuses::paused,
    records::run_statuses::approval_required};

// The interrupted marketing runs whose carrier is gone.
Result<std::vector<InterruptedRun>> abandoned_runs(store::Database& connection, store::CarrierCheck& carriers) {
    // Reads queued and running runs outright. A paused run needs a step still running, and one
    // waiting for approval needs a running step or a queued 'campaign_image' step; otherwise it is
    // simply waiting for the user and is left alone.
    auto statement = TRY(connection.prepare(k_interrupted_runs));
    auto runs = TRY(store::list_rows(statement, [](const store::Row& row) -> Result<InterruptedRun> {
        return InterruptedRun{TRY(row.text(0)), TRY(row.text(1)), TRY(row.text(2)), TRY(row.text(3)),
                              TRY(row.optional_text(4)), TRY(row.optional_text(5))};
    }));
    // The query judges by status alone, so runs that a live process is still working on are among
    // its rows; this drops them.
    std::erase_if(runs, [&carriers](const InterruptedRun& run) { return !carriers.is_gone(run.carrier); });
    return runs;
}

}  // namespace

Result<> recover_interrupted_marketing_work(store::RepairTime time) {
    auto connection = TRY(tables::open_database_with_foreign_keys());
    return recover_interrupted_marketing_work(connection, time);
}

Result<> recover_interrupted_marketing_work(store::Database& connection, store::RepairTime time) {
    // The query below reads marketing tables, so the schema has to be current before the first
    // read.
    TRY(tables::ensure_marketing_schema(connection));
    store::CarrierCheck carriers(connection, time);
    if (TRY(abandoned_runs(connection, carriers)).empty())
        return {};
    // Read again under the write lock: a live process may have taken a run up since.
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    // Only this second list is acted on. If it has become empty, the loop does nothing and the
    // commit changes nothing.
    auto runs = TRY(abandoned_runs(connection, carriers));
    std::int64_t now = store::now_ms();
    for (const InterruptedRun& run : runs) {
        // The label of the failed step was read with the run, so it is still known after this call
        // has ended the steps.
        TRY(run_records::fail_unfinished_step_runs(connection, run.id, now, k_restart_sentence));
        // The update is limited to the statuses the query reads, so the two must be kept in step:
        // a status added to one alone would be read but not failed, or the reverse.
        TRY(run_records::fail_run(connection, run.id,
                                  {.from = k_interrupted_statuses,
                                   .summary = k_restart_sentence,
                                   .failed_step = run_records::FailedStepLabel::text(run.step_label),
                                   .at = now,
                                   .clears = run_records::Clears::wait}));
        // The completion time is cleared because a failed execution has not completed.
        TRY(store::execute(connection,
                           "UPDATE marketing_workflow_executions SET status='failed', completed_at=NULL, "
                           "error_message=?2, updated_at=?3 WHERE id=?1",
                           run.execution_id, k_restart_sentence, now));
        // Items already finished keep their result: of three items that are 'completed',
        // 'cancelled' and 'running', only the last becomes 'failed'.
        TRY(store::execute(connection,
                           "UPDATE marketing_campaign_occurrences SET status='failed', updated_at=?2 "
                           "WHERE workflow_execution_id=?1 AND status NOT IN ('completed','cancelled')",
                           run.execution_id, now));
        // An isolated test of steps never changes its task's standing.
        if (run.execution_mode != "test_from_here" && run.execution_mode != "test_step")
            TRY(run_records::mark_worker_needs_attention(connection, run.worker_id, now));
        nlohmann::json metadata = {{"executionMode", run.execution_mode},
                                   {"startupRecovery", true},
                                   {"workflowExecutionId", run.execution_id}};
        TRY(store::execute(connection,
                           "INSERT INTO activity_events (id, worker_id, worker_run_id, event_type, message, "
                           "metadata_json, created_at) VALUES (?1, ?2, ?3, 'marketing_execution_interrupted', ?4, ?5, ?6)",
                           store::new_id("event"), run.worker_id, run.id, k_restart_sentence,
                           json::to_text(metadata), now));
    }
    // An error on any run returns before this line, so the runs handled before it are not
    // committed either.
    return transaction.commit();
}

}  // namespace tovik::marketing::recovery
