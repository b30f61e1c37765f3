#include "runs/run_evidence.h"

#include <nlohmann/json.hpp>

#include "items/worker_results.h"
#include "records/json_forms.h"
#include "runs/source_read_recovery.h"
#include "store/connection.h"
#include "store/transaction.h"
#include "task_calls/invocation_list.h"
#include "workers/worker_history.h"

namespace tovik::runs {

namespace {

template <class T>
nlohmann::json list_json(const std::vector<T>& list) {
    nlohmann::json values = nlohmann::json::array();
    for (const T& value : list)
        values.push_back(records::to_value(value));
    return values;
}

}  // namespace

Result<records::RunHistoryPage> list_worker_run_history(std::string_view worker_id,
                                                        std::optional<std::string_view> before) {
    store::Database connection = TRY(store::open_database());
    workers::WorkerRunPage page = TRY(workers::query_worker_runs(connection, worker_id, before, std::nullopt));
    return records::RunHistoryPage{std::move(page.runs), std::move(page.next_cursor)};
}

Result<nlohmann::json> run_json_with_source_recovery(store::Database& connection, std::string_view worker_id,
                                                     const std::vector<records::WorkerRun>& runs) {
    nlohmann::json values = nlohmann::json::array();
    for (const records::WorkerRun& run : runs) {
        nlohmann::json value = records::to_value(run);
        value["sourceRecovery"] = nullptr;
        if (run.status == "failed")
            if (auto offer = TRY(find_source_read_recovery(connection, worker_id, run.id)))
                value["sourceRecovery"] = serialize_reopen_run_page_request(*offer);
        values.push_back(std::move(value));
    }
    return values;
}

Result<nlohmann::json> get_worker_run_evidence(std::string_view worker_id, std::string_view run_id) {
    store::Database connection = TRY(store::open_database());
    auto snapshot = TRY(store::Transaction::begin(connection, store::TransactionKind::Deferred));
    workers::WorkerRunPage page = TRY(workers::query_worker_runs(connection, worker_id, std::nullopt, run_id));
    if (page.runs.empty())
        return fail("That run is no longer available for this task");
    nlohmann::json evidence = nlohmann::json::object();
    evidence["runs"] = TRY(run_json_with_source_recovery(connection, worker_id, page.runs));
    evidence["stepRuns"] = list_json(TRY(workers::load_worker_step_runs(connection, worker_id, run_id)));
    evidence["stepAttempts"] = list_json(TRY(workers::load_worker_step_attempts(connection, worker_id, run_id)));
    evidence["results"] = list_json(TRY(items::query_worker_results(connection, worker_id, -1, run_id)));
    evidence["taskCalls"] = TRY(task_calls::list_task_call_invocations(connection, run_id));
    TRY(snapshot.commit());
    return evidence;
}

}  // namespace tovik::runs
