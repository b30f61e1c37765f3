#include "workers/views/worker_list.h"

#include <algorithm>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "items/results/worker_results.h"
#include "store/sqlite/transaction.h"
#include "store/row_readers/worker_row_readers.h"
#include "workers/views/worker_history.h"
#include "workers/definition/worker_queries.h"

namespace tovik::workers {

namespace {

// Website permissions belong to tasks installed from a signed marketplace release; this
// program installs none, so no task has a permission problem to report.
std::optional<std::string> website_permission_issue(store::Database&, std::string_view) { return std::nullopt; }

}  // namespace

Result<std::vector<records::ActivityEvent>> list_activity_events(store::Database& connection, int64_t limit) {
    return store::select_activity_events(connection, limit);
}

int64_t activity_limit(std::optional<int64_t> requested) {
    return requested ? std::clamp<int64_t>(*requested, 1, 500) : 250;
}

Result<records::Dashboard> get_tovik_overview(store::Database& connection) {
    // One read transaction for the whole view: its parts agree with each other (the
    // recovery entries are read apart from the list and matched to it by worker), and the
    // store file is locked and checked once.
    auto snapshot = TRY(store::Transaction::begin(connection, store::TransactionKind::Deferred));
    records::Dashboard dashboard;
    dashboard.workers = TRY(query_worker_summaries(connection, std::nullopt));
    std::set<std::string> with_issues;
    for (const records::Worker& worker : dashboard.workers) {
        if (!worker.current_run.is_null())
            continue;
        if (auto message = website_permission_issue(connection, worker.id)) {
            dashboard.website_permission_issues.push_back({{"message", *message}, {"workerId", worker.id}});
            with_issues.insert(worker.id);
        }
    }
    dashboard.recovery = TRY(collect_task_recovery_entries(connection, dashboard.workers));
    for (const records::Worker& worker : dashboard.workers) {
        const bool has_issue = with_issues.contains(worker.id);
        if (worker.status == "active" && !has_issue)
            ++dashboard.active_count;
        if (worker.status == "failed" || worker.status == "needs_attention" || has_issue)
            ++dashboard.attention_count;
        if (worker.status == "running")
            ++dashboard.running_count;
    }
    dashboard.recent_results = TRY(items::query_worker_results(connection, std::nullopt, 8, std::nullopt));
    dashboard.recent_activity = TRY(list_activity_events(connection, 12));
    dashboard.acceptance_workspace = false;
    TRY(snapshot.commit());
    return dashboard;
}

}  // namespace tovik::workers
