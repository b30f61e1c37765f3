#include "store/row_readers/worker_row_readers.h"

#include <optional>

#include <nlohmann/json.hpp>

#include "records/engine/json_forms.h"
#include "store/sqlite/json_column.h"

namespace tovik::store {

// The object of a worker's current run, as the single summary and the list both show it,
// built from the run's row `run`. A run waits for a called task only while it goes on
// (running or waiting): a parent paused by its call or by the user, or held for approval,
// keeps its call step marked waiting_for_child, yet it waits for the person.
#define CURRENT_RUN_OBJECT \
    "json_object('id',run.id,'status',run.status,'resumeAt',run.resume_at,'executionMode',run.execution_mode," \
    "'browserProfileId',(SELECT CASE WHEN COUNT(*)=1 AND MIN(b.worker_id)=run.worker_id THEN MIN(b.profile_id) END " \
    "FROM browser_runtime_state b WHERE b.run_id=run.id)," \
    "'pendingBrowserApproval',(SELECT COALESCE(NULLIF(s.label_snapshot,''),'Website action') " \
    "FROM worker_step_runs s JOIN browser_runtime_state b ON b.run_id=s.worker_run_id AND b.worker_id=run.worker_id " \
    "AND b.control_state='approval_required' " \
    "WHERE s.worker_run_id=run.id AND s.status='approval_required' ORDER BY s.position LIMIT 1)," \
    "'waitingForCall',(SELECT s.label_snapshot FROM worker_step_runs s " \
    "WHERE run.status IN ('running','waiting') AND s.worker_run_id=run.id AND s.status='waiting_for_child' " \
    "ORDER BY s.position LIMIT 1))"

// The summary columns of one worker row `w` and its schedule retry `q`: the newest live
// run as a JSON object built by the store, with the worker's browser runtime and the step
// runs waiting for approval or for a called task. Each worker costs a fixed number of
// index probes whatever the length of its history: the live run is found through
// idx_worker_runs_live, whose WHERE clause repeats the status list below word for word
// (SQLite uses a partial index only when the query's terms contain its own), and the
// recent result count reads only the results since the worker's last run. It reads one
// worker by its key; the list reads the same columns with k_worker_list_query below.
const std::string_view k_worker_summary_select =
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
const std::string_view k_worker_list_query = R"sql(
SELECT w.id,w.name,w.purpose,w.description,w.status,w.schedule_type,w.schedule_config,w.next_run_at,
w.last_run_at,w.created_at,w.updated_at,
(SELECT COUNT(*) FROM worker_results r WHERE r.worker_id=w.id AND r.created_at>=COALESCE(w.last_run_at,0)),
w.browser_profile_id,NULL,w.template_id,w.template_version,NULL,NULL
FROM workers w WHERE (?1 IS NULL OR w.status=?1)
ORDER BY CASE w.status WHEN 'running' THEN 0 WHEN 'needs_attention' THEN 1 WHEN 'failed' THEN 2 ELSE 3 END,
w.updated_at DESC)sql";

namespace {

// Every live run with the object of the summary's current run (as k_worker_summary_select
// builds it), found by its status through an index, so only live runs are read and sorted;
// each worker's newest live run (started_at, then id) comes first.
constexpr std::string_view k_live_runs_select =
    "SELECT run.worker_id," CURRENT_RUN_OBJECT
    " FROM worker_runs run WHERE run.status IN ('running','paused','waiting','approval_required')"
    " ORDER BY run.worker_id DESC,run.started_at DESC,run.id DESC";

#undef CURRENT_RUN_OBJECT

}  // namespace

Result<std::unordered_map<std::string, nlohmann::json>> select_live_runs_by_worker(Database& connection) {
    std::unordered_map<std::string, nlohmann::json> runs;
    auto statement = TRY(connection.prepare(k_live_runs_select));
    while (TRY(statement.step())) {
        const Row row = statement.row();
        std::string worker_id = TRY(row.text(0));
        if (runs.contains(worker_id))
            continue;
        std::string object = TRY(row.text(1));
        if (std::optional<nlohmann::json> value = parse_json_column(object))
            runs.emplace(std::move(worker_id), std::move(*value));
    }
    return runs;
}

Result<records::Worker> read_worker_summary_row(const Row& row) {
    records::Worker worker;
    worker.id = TRY(row.text(0));
    worker.template_id = TRY(row.optional_text(14));
    worker.template_version = TRY(row.optional_u32(15));
    worker.name = TRY(row.text(1));
    worker.purpose = TRY(row.text(2));
    worker.description = TRY(row.optional_text(3));
    worker.status = TRY(row.text(4));
    worker.schedule_type = TRY(row.text(5));
    worker.schedule_config = TRY(row.text(6));
    worker.next_run_at = TRY(row.optional_integer(7));
    worker.last_run_at = TRY(row.optional_integer(8));
    worker.created_at = TRY(row.integer(9));
    worker.updated_at = TRY(row.integer(10));
    worker.recent_result_count = TRY(row.integer(11));
    worker.browser_profile_id = TRY(row.optional_text(12));
    // Both retry columns are NOT NULL in their table, so a NULL retry time can only come
    // from the left join finding no retry row; the advice is then not read at all.
    if (std::optional<std::int64_t> retry_at = TRY(row.optional_integer(16)))
        worker.schedule_delay = records::ScheduleDelay{*retry_at, TRY(row.text(17))};
    if (std::optional<std::string> current_run = TRY(row.optional_text(13))) {
        if (std::optional<nlohmann::json> value = parse_json_column(*current_run))
            worker.current_run = std::move(*value);
    }
    return worker;
}

std::string serialize_worker_schedule_delay(const records::ScheduleDelay& delay) {
    return records::write_text(delay);
}

Result<records::WorkerStep> read_worker_step_row(const Row& row) {
    records::WorkerStep step;
    step.id = TRY(row.text(0));
    step.worker_id = TRY(row.text(1));
    step.position = TRY(row.integer(2));
    step.step_type = TRY(row.text(3));
    step.label = TRY(row.text(4));
    step.config_json = TRY(row.text(5));
    step.is_enabled = TRY(row.boolean(6));
    step.created_at = TRY(row.integer(7));
    step.updated_at = TRY(row.integer(8));
    return step;
}

Result<std::vector<records::WorkerStep>> select_worker_steps(Database& connection, std::string_view worker_id) {
    auto statement = TRY(connection.prepare(
        "SELECT id, worker_id, position, step_type, label, config_json, is_enabled, created_at, updated_at "
        "FROM worker_steps WHERE worker_id = ?1 ORDER BY position, id"));
    TRY(statement.bind_all(worker_id));
    return list_rows(statement, read_worker_step_row);
}

Result<records::ActivityEvent> read_activity_event_row(const Row& row) {
    records::ActivityEvent event;
    event.id = TRY(row.text(0));
    event.worker_id = TRY(row.optional_text(1));
    event.worker_run_id = TRY(row.optional_text(2));
    event.worker_name = TRY(row.optional_text(3));
    event.event_type = TRY(row.text(4));
    event.message = TRY(row.text(5));
    event.metadata_json = TRY(row.text(6));
    event.created_at = TRY(row.integer(7));
    return event;
}

Result<std::vector<records::ActivityEvent>> select_activity_events(Database& connection, std::int64_t limit) {
    auto statement = TRY(connection.prepare(
        "SELECT e.id, e.worker_id, e.worker_run_id, w.name, e.event_type, e.message, e.metadata_json, e.created_at "
        "FROM activity_events e LEFT JOIN workers w ON w.id = e.worker_id ORDER BY e.created_at DESC LIMIT ?1"));
    TRY(statement.bind_all(limit));
    return list_rows(statement, read_activity_event_row);
}

}  // namespace tovik::store
