#include "workers/views/worker_list.h"

#include <algorithm>
#include <functional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "items/results/worker_results.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"
#include "store/row_readers/worker_row_readers.h"
#include "workers/views/worker_history.h"
#include "workers/definition/worker_queries.h"

namespace tovik::workers {

namespace {

// The statements of the recovery entries, each prepared at its first use and run again
// for every later worker of the list: Home may list thousands of tasks that need
// attention, and preparing a statement costs more than the index probe it runs.
class RecoveryReads {
public:
    explicit RecoveryReads(store::Database& connection) : m_connection(connection) {}

    // The message of the worker's newest activity entry (by created_at, then rowid) when
    // that entry asks for a schedule review; none when it is of another kind or there is
    // none. idx_activity_events_worker, walked backwards, gives that entry first.
    Result<std::optional<std::string>> pending_schedule_review(std::string_view worker_id) {
        store::Statement& statement = TRY(prepared(
            m_newest_event, "SELECT event_type, message FROM activity_events WHERE worker_id=?1 "
                            "ORDER BY created_at DESC, rowid DESC LIMIT 1"));
        TRY(statement.bind_all(worker_id));
        if (!TRY(statement.step()) || TRY(statement.row().text(0)) != "schedule_needs_review")
            return std::optional<std::string>{};
        return std::optional<std::string>(TRY(statement.row().text(1)));
    }

    // The review of the worker's newest run: the first of its run history (started_at,
    // then id, both descending), read alone. It is the last entry of
    // idx_worker_runs_newest for the worker, which also holds the three columns read here,
    // so no run row is read: on a store with thousands of failed tasks those reads were
    // most of Home's cost.
    Result<records::TaskRecoveryEntry> run_review(const records::Worker& worker) {
        store::Statement& statement = TRY(prepared(
            m_newest_run, "SELECT id, error_summary, failed_step_label FROM worker_runs WHERE worker_id=?1 "
                          "ORDER BY started_at DESC, id DESC LIMIT 1"));
        TRY(statement.bind_all(worker.id));
        std::optional<std::string> run_id, error_summary, failed_step_label;
        if (TRY(statement.step())) {
            const store::Row row = statement.row();
            run_id = TRY(row.text(0));
            error_summary = TRY(row.optional_text(1));
            failed_step_label = TRY(row.optional_text(2));
        }
        records::TaskRecoveryEntry entry;
        entry.message = error_summary ? std::move(*error_summary)
                                      : std::string("Open this task to review its next required action.");
        entry.run_id.emplace(std::move(run_id));
        entry.step.emplace(std::move(failed_step_label));
        entry.worker_id = worker.id;
        return entry;
    }

private:
    Result<std::reference_wrapper<store::Statement>> prepared(std::optional<store::Statement>& slot,
                                                              std::string_view sql) {
        if (slot)
            slot->reset();
        else
            slot = TRY(m_connection.prepare(sql));
        return std::ref(*slot);
    }

    store::Database& m_connection;
    std::optional<store::Statement> m_newest_event;
    std::optional<store::Statement> m_newest_run;
};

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

Result<std::vector<records::TaskRecoveryEntry>> collect_task_recovery_entries(
    store::Database& connection, const std::vector<records::Worker>& workers) {
    std::vector<records::TaskRecoveryEntry> entries;
    RecoveryReads reads(connection);
    for (const records::Worker& worker : workers) {
        const bool needs_attention = worker.status == "needs_attention";
        if (!needs_attention && worker.status != "failed")
            continue;
        if (needs_attention && worker.schedule_type == "recurrence" && !worker.next_run_at) {
            if (auto message = TRY(reads.pending_schedule_review(worker.id))) {
                entries.push_back({.kind = "schedule", .message = std::move(*message), .worker_id = worker.id});
                continue;
            }
        }
        entries.push_back(TRY(reads.run_review(worker)));
    }
    return entries;
}

Result<records::Dashboard> get_tovik_overview(store::Database& connection) {
    // One read transaction for the whole view: its parts agree with each other, and the
    // store file is locked and checked once rather than before each of the thousands of
    // newest-run reads that a store with many failed tasks makes.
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
