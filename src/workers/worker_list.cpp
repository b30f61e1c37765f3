#include "workers/worker_list.h"

#include <algorithm>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

#include <nlohmann/json.hpp>

#include "items/worker_results.h"
#include "store/statement.h"
#include "store/transaction.h"
#include "store/worker_row_readers.h"
#include "workers/worker_history.h"
#include "workers/worker_queries.h"

namespace tovik::workers {

namespace {

// The review of every worker that needs attention or failed, in one statement: the
// message of its newest activity entry (by created_at, then rowid) when that entry asks
// for a schedule review and the worker is a recurrence that lost its next run, and its
// newest run (the first of its run history: started_at, then id, both descending). Each
// worker costs a fixed number of index probes whatever the length of its history: the
// entry is the last of idx_activity_events_worker for the worker, and the run's three
// columns come from the last entry of idx_worker_runs_newest, which holds them, so no
// run row is read (on a store with thousands of failed tasks those reads were most of
// Home's cost).
constexpr std::string_view k_recovery_reviews = R"sql(
SELECT w.id,
CASE WHEN w.status='needs_attention' AND w.schedule_type='recurrence' AND w.next_run_at IS NULL THEN
  (SELECT CASE WHEN e.event_type='schedule_needs_review' THEN e.message END FROM activity_events e
   WHERE e.worker_id=w.id ORDER BY e.created_at DESC,e.rowid DESC LIMIT 1) END,
(SELECT r.id FROM worker_runs r WHERE r.worker_id=w.id ORDER BY r.started_at DESC,r.id DESC LIMIT 1),
(SELECT r.error_summary FROM worker_runs r WHERE r.worker_id=w.id ORDER BY r.started_at DESC,r.id DESC LIMIT 1),
(SELECT r.failed_step_label FROM worker_runs r WHERE r.worker_id=w.id ORDER BY r.started_at DESC,r.id DESC LIMIT 1)
FROM workers w WHERE w.status IN ('failed','needs_attention')
)sql";

struct RecoveryReview {
    std::optional<std::string> schedule_review;  // the message of a pending schedule review
    std::optional<std::string> run_id;
    std::optional<std::string> error_summary;
    std::optional<std::string> failed_step_label;
};

Result<std::pair<std::string, RecoveryReview>> read_recovery_review(const store::Row& row) {
    RecoveryReview review{TRY(row.optional_text(1)), TRY(row.optional_text(2)), TRY(row.optional_text(3)),
                          TRY(row.optional_text(4))};
    return std::pair<std::string, RecoveryReview>(TRY(row.text(0)), std::move(review));
}

Result<std::unordered_map<std::string, RecoveryReview>> read_recovery_reviews(store::Database& connection) {
    auto statement = TRY(connection.prepare(k_recovery_reviews));
    std::unordered_map<std::string, RecoveryReview> reviews;
    while (TRY(statement.step()))
        reviews.insert(TRY(read_recovery_review(statement.row())));
    return reviews;
}

nlohmann::json run_review_entry(const std::string& worker_id, const RecoveryReview& review) {
    nlohmann::json entry = nlohmann::json::object();
    entry["workerId"] = worker_id;
    entry["runId"] = review.run_id ? nlohmann::json(*review.run_id) : nlohmann::json(nullptr);
    entry["message"] = review.error_summary ? *review.error_summary
                                            : std::string("Open this task to review its next required action.");
    entry["step"] = review.failed_step_label ? nlohmann::json(*review.failed_step_label) : nlohmann::json(nullptr);
    return entry;
}

// Website permissions belong to tasks installed from a signed marketplace release; this
// program installs none, so no task has a permission problem to report.
std::optional<std::string> website_permission_issue(store::Database&, std::string_view) { return std::nullopt; }

}  // namespace

Result<std::vector<records::ActivityEvent>> list_activity_events(store::Database& connection, int64_t limit) {
    auto statement = TRY(connection.prepare(
        "SELECT e.id, e.worker_id, e.worker_run_id, w.name, e.event_type, e.message, e.metadata_json, e.created_at "
        "FROM activity_events e LEFT JOIN workers w ON w.id = e.worker_id ORDER BY e.created_at DESC LIMIT ?1"));
    TRY(statement.bind_all(limit));
    return store::list_rows(statement, store::read_activity_event_row);
}

int64_t activity_limit(std::optional<int64_t> requested) {
    return requested ? std::clamp<int64_t>(*requested, 1, 500) : 250;
}

Result<std::vector<nlohmann::json>> collect_task_recovery_entries(store::Database& connection,
                                                                  const std::vector<records::Worker>& workers) {
    const std::unordered_map<std::string, RecoveryReview> reviews = TRY(read_recovery_reviews(connection));
    const RecoveryReview none;
    std::vector<nlohmann::json> entries;
    for (const records::Worker& worker : workers) {
        if (worker.status != "needs_attention" && worker.status != "failed")
            continue;
        // A worker that changed since the statement read the store has no review of its own
        // there; like a worker without runs, it gets the general advice.
        auto found = reviews.find(worker.id);
        const RecoveryReview& review = found == reviews.end() ? none : found->second;
        if (review.schedule_review && worker.status == "needs_attention" && worker.schedule_type == "recurrence" &&
            !worker.next_run_at) {
            entries.push_back({{"kind", "schedule"}, {"message", *review.schedule_review}, {"workerId", worker.id}});
            continue;
        }
        entries.push_back(run_review_entry(worker.id, review));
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
