/*
 * Works out where a plan stage last stood by running up to four kinds of small query on one
 * connection. The newest step run, or the worker's newest run when the stage has no steps, fixes
 * the run id and status. That run id then drives the result lookup, so it must be settled first.
 * The question lookup depends only on the stage ids and runs even when no run was found.
 */
#include "store/row_readers/plan_stage_status.h"

#include "records/workers/step_type.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"

namespace tovik::store {

namespace {

struct StepRunState {
    std::string run_id;
    std::string status;
    int64_t started_at = 0;
};

// The join to worker_runs limits the match to runs of this worker. No matching row gives an empty
// optional, which is not an error.
Result<std::optional<StepRunState>> newest_step_run(store::Database& connection, std::string_view worker_id,
                                                    std::string_view worker_step_id) {
    auto statement = TRY(connection.prepare(
        "SELECT sr.worker_run_id,sr.status,sr.started_at FROM worker_step_runs sr JOIN worker_runs wr "
        "ON wr.id=sr.worker_run_id WHERE wr.worker_id=?1 AND sr.worker_step_id=?2 "
        "ORDER BY sr.started_at DESC LIMIT 1"));
    TRY(statement.bind_all(worker_id, worker_step_id));
    if (!TRY(statement.step()))
        return std::optional<StepRunState>{};
    store::Row row = statement.row();
    return std::optional<StepRunState>(StepRunState{TRY(row.text(0)), TRY(row.text(1)), TRY(row.integer(2))});
}

// The first column of the first row, or nothing.
template <class... Args>
Result<std::optional<std::string>> first_text(store::Database& connection, std::string_view sql,
                                              const Args&... args) {
    return store::query_row(
        connection, sql, [](const store::Row& row) { return row.text(0); }, args...);
}

}  // namespace

Result<PlanStageStatus> load_plan_stage_status(store::Database& connection, std::string_view worker_id,
                                               std::string_view display_type,
                                               std::span<const std::string> worker_step_ids,
                                               std::span<const std::string> stage_ids) {
    PlanStageStatus status;
    // Without this return, a stage with neither steps nor ids would fall into the branch below and
    // report the worker's newest run as its own.
    if (worker_step_ids.empty() && stage_ids.empty())
        return status;

    if (!worker_step_ids.empty()) {
        // Keeps the newest step run over all listed steps. With start times 100, 250 and 250 the
        // second step wins: 250 beats 100, and the third is not greater.
        std::optional<StepRunState> best;
        for (const std::string& step_id : worker_step_ids) {
            auto found = TRY(newest_step_run(connection, worker_id, step_id));
            // On equal start times the step listed first keeps its place.
            if (found && (!best || found->started_at > best->started_at))
                best = std::move(found);
        }
        if (best) {
            status.latest_status = std::move(best->status);
            status.latest_run_id = std::move(best->run_id);
        }
    } else {
        // Here the status is the run's own, not that of a step run.
        auto statement = TRY(connection.prepare(
            "SELECT id,status FROM worker_runs WHERE worker_id=?1 ORDER BY started_at DESC LIMIT 1"));
        TRY(statement.bind_all(worker_id));
        if (TRY(statement.step())) {
            status.latest_run_id = TRY(statement.row().text(0));
            status.latest_status = TRY(statement.row().text(1));
        }
    }

    // The unary plus keeps SQLite on the run's own result index (idx_history_run_rows)
    // rather than walking every result of the worker. A stage that shows no result asks
    // for none: a plan of thousands of steps would otherwise read the same run's result
    // once for each of them.
    if (status.latest_run_id && records::plan_step_shows_latest_result(display_type))
        status.latest_result_id = TRY(first_text(connection,
                                                 "SELECT id FROM worker_results WHERE +worker_id=?1 AND "
                                                 "worker_run_id=?2 ORDER BY created_at DESC LIMIT 1",
                                                 worker_id, *status.latest_run_id));

    // The order of the stage ids decides, not the age of the questions: the first stage with an
    // open or answered question ends the loop, even if a later stage has a newer one. Each pass
    // overwrites the field, which stays empty if no stage matches.
    for (const std::string& stage_id : stage_ids) {
        status.unresolved_clarification_id = TRY(first_text(
            connection,
            "SELECT id FROM worker_information_requests WHERE worker_id=?1 AND stage_id=?2 AND status IN "
            "('open','answered') AND dismissed=0 ORDER BY created_at DESC LIMIT 1",
            worker_id, stage_id));
        if (status.unresolved_clarification_id)
            break;
    }
    return status;
}

}  // namespace tovik::store
