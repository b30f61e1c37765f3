/*
 * Answers two questions about a worker's past runs, each on a connection it opens itself. Both go
 * through query_worker_runs: the history passes a cursor and no run, the evidence passes a run and
 * no cursor. The evidence then adds recovery offers, steps, attempts, results and task calls
 * inside one transaction, and the first failure discards what was gathered.
 */
#include "runs/control/run_evidence.h"

#include <nlohmann/json.hpp>

#include "items/results/worker_results.h"
#include "runs/recovery/source_read_recovery.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/transaction.h"
#include "task_calls/invocations/invocation_list.h"
#include "workers/views/worker_history.h"

namespace tovik::runs {

namespace {

// The runs, each with `sourceRecovery` (the failed source read's offer or null); the first
// failure ends the list.
Result<std::vector<records::EvidenceRun>> runs_with_source_recovery(store::Database& connection,
                                                                    std::string_view worker_id,
                                                                    std::vector<records::WorkerRun> runs) {
    std::vector<records::EvidenceRun> evidence;
    evidence.reserve(runs.size());
    for (records::WorkerRun& run : runs) {
        std::optional<records::ReopenRunPageRequest> source_recovery;
        // Only a failed run is looked up; the others keep an empty offer, which spares them a
        // query.
        if (run.status == "failed")
            source_recovery = TRY(find_source_read_recovery(connection, worker_id, run.id));
        // The lookup above needs run.id, so the run is moved out only after it.
        evidence.push_back({std::move(run), std::move(source_recovery)});
    }
    return evidence;
}

}  // namespace

Result<records::RunHistoryPage> list_worker_run_history(std::string_view worker_id,
                                                        std::optional<std::string_view> before) {
    store::Database connection = TRY(store::open_database());
    workers::WorkerRunPage page = TRY(workers::query_worker_runs(connection, worker_id, before, std::nullopt));
    return records::RunHistoryPage{std::move(page.runs), std::move(page.next_cursor)};
}

Result<records::RunEvidence> get_worker_run_evidence(std::string_view worker_id, std::string_view run_id) {
    store::Database connection = TRY(store::open_database());
    // A deferred transaction takes no write lock at its start. SQLite fixes its view at the first
    // read, so a run that advances between the queries below cannot show a step in one list and
    // lack it in another.
    auto snapshot = TRY(store::Transaction::begin(connection, store::TransactionKind::Deferred));
    workers::WorkerRunPage page = TRY(workers::query_worker_runs(connection, worker_id, std::nullopt, run_id));
    // Tested before the other reads, so an unknown run fails here instead of giving evidence with
    // empty lists.
    if (page.runs.empty())
        return fail("That run is no longer available for this task");
    records::RunEvidence evidence;
    evidence.runs = TRY(runs_with_source_recovery(connection, worker_id, std::move(page.runs)));
    evidence.step_runs = TRY(workers::load_worker_step_runs(connection, worker_id, run_id));
    evidence.step_attempts = TRY(workers::load_worker_step_attempts(connection, worker_id, run_id));
    evidence.results = TRY(items::query_worker_results(connection, worker_id, -1, run_id));
    evidence.task_calls = TRY(task_calls::list_task_call_invocations(connection, run_id));
    TRY(snapshot.commit());
    return evidence;
}

}  // namespace tovik::runs
