#include "workers/worker_queries.h"

#include <unordered_map>

#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "store/json_column.h"
#include "store/query.h"
#include "store/statement.h"
#include "store/worker_row_readers.h"

namespace tovik::workers {

namespace {

// The object of a worker's current run, as the single summary and the list both show it,
// built from the run's row `run`.
#define CURRENT_RUN_OBJECT \
    "json_object('id',run.id,'status',run.status,'resumeAt',run.resume_at,'executionMode',run.execution_mode," \
    "'browserProfileId',(SELECT CASE WHEN COUNT(*)=1 AND MIN(b.worker_id)=run.worker_id THEN MIN(b.profile_id) END " \
    "FROM browser_runtime_state b WHERE b.run_id=run.id)," \
    "'pendingBrowserApproval',(SELECT COALESCE(NULLIF(s.label_snapshot,''),'Website action') " \
    "FROM worker_step_runs s JOIN browser_runtime_state b ON b.run_id=s.worker_run_id AND b.worker_id=run.worker_id " \
    "AND b.control_state='approval_required' " \
    "WHERE s.worker_run_id=run.id AND s.status='approval_required' ORDER BY s.position LIMIT 1)," \
    "'waitingForCall',(SELECT s.label_snapshot FROM worker_step_runs s " \
    "WHERE s.worker_run_id=run.id AND s.status='waiting_for_child' ORDER BY s.position LIMIT 1))"

// The summary columns of one worker row `w` and its schedule retry `q`: the newest live
// run as a JSON object built by the store, with the worker's browser runtime and the step
// runs waiting for approval or for a called task. Each worker costs a fixed number of
// index probes whatever the length of its history: the live run is found through
// idx_worker_runs_live, whose WHERE clause repeats the status list below word for word
// (SQLite uses a partial index only when the query's terms contain its own), and the
// recent result count reads only the results since the worker's last run. It reads one
// worker by its key; the list reads the same columns with k_list_select below.
constexpr std::string_view k_summary_select =
    "SELECT w.id,w.name,w.purpose,w.description,w.status,w.schedule_type,w.schedule_config,w.next_run_at,"
    "w.last_run_at,w.created_at,w.updated_at,"
    "(SELECT COUNT(*) FROM worker_results r WHERE r.worker_id=w.id AND r.created_at>=COALESCE(w.last_run_at,0)),"
    "w.browser_profile_id,"
    "(SELECT " CURRENT_RUN_OBJECT
    " FROM worker_runs run WHERE run.worker_id=w.id AND run.status IN ('running','paused','waiting','approval_required')"
    " ORDER BY run.started_at DESC,run.id DESC LIMIT 1),"
    "w.template_id,w.template_version,q.retry_at,q.advice "
    "FROM workers w LEFT JOIN worker_schedule_retries q ON q.worker_id=w.id ";

// The list reads its workers' own columns in the order of idx_workers_list_order, whose
// expression its ORDER BY repeats, so no sort holds every row. The live runs and the
// delayed starts, which few workers have, are read apart in one pass each (below) rather
// than probed for every worker of a list of thousands; their columns keep their places in
// the row as NULL, so that one reader serves the list and the single summary. The task list
// and Home read inside one read transaction, so the three reads agree.
constexpr std::string_view k_list_select = R"sql(
SELECT w.id,w.name,w.purpose,w.description,w.status,w.schedule_type,w.schedule_config,w.next_run_at,
w.last_run_at,w.created_at,w.updated_at,
(SELECT COUNT(*) FROM worker_results r WHERE r.worker_id=w.id AND r.created_at>=COALESCE(w.last_run_at,0)),
w.browser_profile_id,NULL,w.template_id,w.template_version,NULL,NULL
FROM workers w WHERE (?1 IS NULL OR w.status=?1)
ORDER BY CASE w.status WHEN 'running' THEN 0 WHEN 'needs_attention' THEN 1 WHEN 'failed' THEN 2 ELSE 3 END,
w.updated_at DESC)sql";

// Every live run with the object of the summary's current run (as k_summary_select builds
// it), found by its status through an index, so only live runs are read and sorted; each
// worker's newest live run (started_at, then id) comes first.
constexpr std::string_view k_live_runs_select =
    "SELECT run.worker_id," CURRENT_RUN_OBJECT
    " FROM worker_runs run WHERE run.status IN ('running','paused','waiting','approval_required')"
    " ORDER BY run.worker_id DESC,run.started_at DESC,run.id DESC";

#undef CURRENT_RUN_OBJECT

// The current run of each worker that has a live run, by worker id.
Result<std::unordered_map<std::string, nlohmann::json>> live_runs_by_worker(store::Database& connection) {
    std::unordered_map<std::string, nlohmann::json> runs;
    auto statement = TRY(connection.prepare(k_live_runs_select));
    while (TRY(statement.step())) {
        const store::Row row = statement.row();
        std::string worker_id = TRY(row.text(0));
        if (runs.contains(worker_id))
            continue;
        std::string object = TRY(row.text(1));
        if (std::optional<nlohmann::json> value = store::parse_json_column(object))
            runs.emplace(std::move(worker_id), std::move(*value));
    }
    return runs;
}

// The delayed start of each worker that has one, by worker id.
Result<std::unordered_map<std::string, records::ScheduleDelay>> delays_by_worker(store::Database& connection) {
    std::unordered_map<std::string, records::ScheduleDelay> delays;
    auto statement = TRY(connection.prepare("SELECT worker_id,retry_at,advice FROM worker_schedule_retries"));
    while (TRY(statement.step())) {
        const store::Row row = statement.row();
        std::string worker_id = TRY(row.text(0));
        records::ScheduleDelay delay{TRY(row.integer(1)), TRY(row.text(2))};
        delays.emplace(std::move(worker_id), std::move(delay));
    }
    return delays;
}

}  // namespace

Result<std::vector<records::Worker>> query_worker_summaries(store::Database& connection,
                                                            std::optional<std::string_view> status) {
    // Sized first: growing a list of thousands of workers would move every summary into
    // each larger buffer again.
    const int64_t count =
        TRY(store::query_integer(connection, "SELECT COUNT(*) FROM workers WHERE ?1 IS NULL OR status=?1", status));
    std::vector<records::Worker> workers;
    workers.reserve(static_cast<size_t>(count));
    auto live_runs = TRY(live_runs_by_worker(connection));
    auto delays = TRY(delays_by_worker(connection));
    auto statement = TRY(connection.prepare(k_list_select));
    TRY(statement.bind_all(status));
    while (TRY(statement.step())) {
        records::Worker worker = TRY(store::read_worker_summary_row(statement.row()));
        if (auto run = live_runs.find(worker.id); run != live_runs.end())
            worker.current_run = std::move(run->second);
        if (auto delay = delays.find(worker.id); delay != delays.end())
            worker.schedule_delay = std::move(delay->second);
        workers.push_back(std::move(worker));
    }
    return workers;
}

Result<std::optional<records::Worker>> query_worker_summary(store::Database& connection,
                                                            std::string_view worker_id) {
    static const std::string sql = std::string(k_summary_select).append("WHERE w.id=?1");
    return store::query_row(connection, sql, store::read_worker_summary_row, worker_id);
}

std::optional<records::Worker> take_worker_with_id(std::vector<records::Worker> workers,
                                                   std::string_view worker_id) {
    for (records::Worker& worker : workers)
        if (worker.id == worker_id)
            return std::move(worker);
    return std::nullopt;
}

Result<std::vector<records::WorkerStep>> load_worker_steps(store::Database& connection,
                                                           std::string_view worker_id) {
    auto statement = TRY(connection.prepare(
        "SELECT id, worker_id, position, step_type, label, config_json, is_enabled, created_at, updated_at "
        "FROM worker_steps WHERE worker_id = ?1 ORDER BY position, id"));
    TRY(statement.bind_all(worker_id));
    return store::list_rows(statement, store::read_worker_step_row);
}

int64_t next_worker_step_position(store::Database& connection, std::string_view worker_id) {
    auto next = [&]() -> Result<int64_t> {
        auto statement =
            TRY(connection.prepare("SELECT COALESCE(MAX(position), -1) + 1 FROM worker_steps WHERE worker_id = ?1"));
        TRY(statement.bind_all(worker_id));
        if (!TRY(statement.step()))
            return 0;
        return statement.row().integer(0);
    }();
    return next.value_or(0);
}

Result<bool> worker_exists(store::Database& connection, std::string_view worker_id) {
    return store::query_bool(connection, "SELECT EXISTS(SELECT 1 FROM workers WHERE id=?1)", worker_id);
}

Result<bool> worker_name_exists(store::Database& connection, std::string_view name) {
    return store::query_bool(connection, "SELECT EXISTS(SELECT 1 FROM workers WHERE name=?1)", name);
}

Result<WorkerScheduleSettings> worker_schedule_settings(store::Database& connection, std::string_view worker_id) {
    auto statement = TRY(connection.prepare("SELECT schedule_type,schedule_config FROM workers WHERE id=?1"));
    TRY(statement.bind_all(worker_id));
    if (!TRY(statement.step()))
        return fail("Query returned no rows");
    return WorkerScheduleSettings{TRY(statement.row().text(0)), TRY(statement.row().text(1))};
}

bool is_known_worker_status(std::string_view status) {
    return status == "draft" || status == "active" || status == "paused" || status == "failed" ||
           status == "running" || status == "needs_attention";
}

bool is_supported_schedule_type(std::string_view schedule_type) {
    return schedule_type == "manual" || schedule_type == "once" || schedule_type == "daily" ||
           schedule_type == "hourly" || schedule_type == "weekly" || schedule_type == "weekdays" ||
           schedule_type == "interval" || schedule_type == "recurrence";
}

}  // namespace tovik::workers
