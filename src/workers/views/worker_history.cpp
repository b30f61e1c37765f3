#include "workers/views/worker_history.h"

#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "store/row_readers/run_history_row_reader.h"
#include "store/row_readers/run_row_readers.h"
#include "store/sqlite/statement.h"
#include "task_calls/invocations/run_call_link.h"
#include "workers/schedules/schedule_values.h"

namespace tovik::workers {

namespace {

// " AND " and the condition that keeps, of the runs `run`, the one run or every run of the
// workflow execution that `parameter` (a run id or a workflow execution id) names. Each
// listing below writes it, and binds its parameter, only when it has a filter:
// "?N IS NULL OR ..." would keep SQLite from reaching the named runs through their indexes,
// and every listing would walk the whole history of the worker.
std::string and_run_filter(std::string_view run, std::string_view parameter) {
    // Appended piece by piece: g++ 12 misreads long chains of `+` on strings as
    // out-of-bounds copies.
    std::string sql = " AND (";
    for (std::string_view piece : {run, std::string_view(".id="), parameter, std::string_view(" OR "), run,
                                   std::string_view(".workflow_execution_id=(SELECT workflow_execution_id FROM "
                                                    "worker_runs WHERE (id="),
                                   parameter, std::string_view(" OR workflow_execution_id="), parameter,
                                   std::string_view(") AND worker_id=?1 LIMIT 1))")})
        sql.append(piece);
    return sql;
}

// A page walks idx_worker_runs_worker_started from its cursor on, so its cost does not
// grow with the pages before it.
std::string run_query(bool after_cursor, bool filtered) {
    std::string sql(store::k_worker_run_select);
    sql += "WHERE r.worker_id=?1";
    if (after_cursor)
        sql += " AND (r.started_at,r.id)<(SELECT started_at,id FROM worker_runs WHERE id=?2 AND worker_id=?1)";
    if (filtered)
        sql += and_run_filter("r", "?3");
    return sql + " ORDER BY r.started_at DESC,r.id DESC LIMIT ?4";
}

struct FailedBrowserRun {
    std::string run_id;
    std::string profile_id;
};

// The worker's failed run whose browser runtime row still holds the worker's own profile
// for attention.
Result<std::optional<FailedBrowserRun>> find_failed_browser_run(store::Database& connection,
                                                                std::string_view worker_id) {
    auto statement = TRY(connection.prepare(
        "SELECT r.id,b.profile_id FROM browser_runtime_state b JOIN workers w ON w.browser_profile_id=b.profile_id "
        "JOIN worker_runs r ON r.id=b.run_id AND r.worker_id=w.id "
        "WHERE w.id=?1 AND r.status='failed' AND b.control_state IN ('needs_attention','failed') LIMIT 1"));
    TRY(statement.bind_all(worker_id));
    if (!TRY(statement.step()))
        return std::optional<FailedBrowserRun>{};
    return std::optional<FailedBrowserRun>(
        FailedBrowserRun{TRY(statement.row().text(0)), TRY(statement.row().text(1))});
}

}  // namespace

Result<WorkerRunPage> query_worker_runs(store::Database& connection, std::string_view worker_id,
                                        std::optional<std::string_view> before,
                                        std::optional<std::string_view> run_filter) {
    auto statement = TRY(connection.prepare(run_query(before.has_value(), run_filter.has_value())));
    TRY(statement.bind_all(worker_id, before, run_filter, run_filter ? int64_t{-1} : int64_t{31}));
    WorkerRunPage page;
    page.runs = TRY(store::list_rows(statement, store::read_worker_run_row));
    if (!run_filter && page.runs.size() == 31) {
        page.runs.pop_back();
        page.next_cursor = page.runs.back().id;
    }
    for (const records::WorkerRun& run : page.runs) {
        if (run.status != "failed")
            continue;
        if (auto held = TRY(find_failed_browser_run(connection, worker_id)))
            for (records::WorkerRun& listed : page.runs)
                if (listed.id == held->run_id && listed.status == "failed")
                    listed.failed_browser_profile_id = held->profile_id;
        break;
    }
    return page;
}

Result<std::vector<records::WorkerStepRun>> load_worker_step_runs(store::Database& connection,
                                                                  std::string_view worker_id,
                                                                  std::optional<std::string_view> run_filter) {
    std::string sql(store::k_worker_step_run_select);
    sql += "WHERE r.worker_id=?1";
    sql += run_filter ? and_run_filter("r", "?2") + " ORDER BY r.started_at DESC,sr.position"
                      : std::string(" ORDER BY r.started_at DESC,sr.position LIMIT 300");
    auto statement = TRY(connection.prepare(sql));
    TRY(run_filter ? statement.bind_all(worker_id, *run_filter) : statement.bind_all(worker_id));
    return store::list_rows(statement, store::read_worker_step_run_row);
}

Result<std::vector<records::WorkerStepAttempt>> load_worker_step_attempts(store::Database& connection,
                                                                          std::string_view worker_id,
                                                                          std::optional<std::string_view> run_filter) {
    std::string sql(store::k_worker_step_attempt_select);
    sql += "WHERE r.worker_id=?1";
    sql += run_filter ? and_run_filter("r", "?2") + " ORDER BY r.started_at DESC,a.started_at,a.attempt_number"
                      : std::string(" ORDER BY r.started_at DESC,a.started_at,a.attempt_number LIMIT 600");
    auto statement = TRY(connection.prepare(sql));
    TRY(run_filter ? statement.bind_all(worker_id, *run_filter) : statement.bind_all(worker_id));
    return store::list_rows(statement, store::read_worker_step_attempt_row);
}

namespace {

// " AND " and the bounds that keep, of the worker's runs `r`, those from the page's newest
// to its oldest run in the page's order (?2,?3 and ?4,?5): a page is one unbroken stretch
// of that order, so these are exactly its runs. The plain range on started_at lets SQLite
// walk idx_worker_runs_worker_started over the page's runs alone.
constexpr std::string_view k_and_page_runs =
    " AND r.started_at BETWEEN ?4 AND ?2 AND (r.started_at,r.id)<=(?2,?3) AND (r.started_at,r.id)>=(?4,?5)";

// The listing `select` of the page's runs in `order`. Requires: a page with runs.
Result<store::Statement> page_statement(store::Database& connection, std::string_view select, std::string_view order,
                                        std::string_view worker_id, const WorkerRunPage& page) {
    std::string sql(select);
    sql.append("WHERE r.worker_id=?1").append(k_and_page_runs).append(order);
    auto statement = TRY(connection.prepare(sql));
    const records::WorkerRun& newest = page.runs.front();
    const records::WorkerRun& oldest = page.runs.back();
    TRY(statement.bind_all(worker_id, newest.started_at, newest.id, oldest.started_at, oldest.id));
    return statement;
}

}  // namespace

Result<std::vector<records::WorkerStepRun>> load_step_runs_of_page(store::Database& connection,
                                                                   std::string_view worker_id,
                                                                   const WorkerRunPage& page) {
    if (page.runs.empty())
        return std::vector<records::WorkerStepRun>{};
    auto statement = TRY(page_statement(connection, store::k_worker_step_run_select,
                                        " ORDER BY r.started_at DESC,sr.position LIMIT 300", worker_id, page));
    return store::list_rows(statement, store::read_worker_step_run_row);
}

Result<std::vector<records::WorkerStepAttempt>> load_step_attempts_of_page(store::Database& connection,
                                                                           std::string_view worker_id,
                                                                           const WorkerRunPage& page) {
    if (page.runs.empty())
        return std::vector<records::WorkerStepAttempt>{};
    auto statement = TRY(page_statement(connection, store::k_worker_step_attempt_select,
                                        " ORDER BY r.started_at DESC,a.started_at,a.attempt_number LIMIT 600",
                                        worker_id, page));
    return store::list_rows(statement, store::read_worker_step_attempt_row);
}

Result<std::vector<records::ScheduleEvent>> load_schedule_events(store::Database& connection,
                                                                 std::string_view worker_id) {
    // The partial index holds only these events; without the INDEXED BY, SQLite prefers
    // idx_activity_events_worker for its order and walks every activity entry of the worker.
    auto statement = TRY(connection.prepare(
        "SELECT event_type,message,created_at,metadata_json FROM activity_events "
        "INDEXED BY idx_worker_schedule_activity WHERE worker_id=?1 "
        "AND event_type IN ('scheduled_start_delayed','scheduled_retry_requested','scheduled_start_skipped') "
        "ORDER BY created_at DESC,rowid DESC LIMIT 12"));
    TRY(statement.bind_all(worker_id));
    return store::list_rows(statement, [](const store::Row& row) -> Result<records::ScheduleEvent> {
        records::ScheduleEvent event;
        event.event_type = TRY(row.text(0));
        event.message = TRY(row.text(1));
        event.created_at = TRY(row.integer(2));
        auto metadata = json::parse(TRY(row.text(3)));
        nlohmann::json values = metadata ? std::move(*metadata) : nlohmann::json(nullptr);
        event.scheduled_for = whole_number(member_or_null(values, "scheduledFor"));
        event.next_run_at = whole_number(member_or_null(values, "nextRunAt"));
        return event;
    });
}

Result<nlohmann::json> load_worker_execution_status(store::Database& connection, std::string_view worker_id) {
    auto session = TRY(connection.prepare(
        "SELECT s.run_id,r.status,r.resume_at,r.error_summary FROM local_execution_sessions s JOIN worker_runs r "
        "ON r.id=s.run_id AND r.worker_id=s.worker_id WHERE s.worker_id=?1 AND s.run_id=(SELECT id FROM worker_runs "
        "WHERE worker_id=?1 ORDER BY started_at DESC,id DESC LIMIT 1)"));
    TRY(session.bind_all(worker_id));
    if (!TRY(session.step()))
        return nlohmann::json(nullptr);
    const store::Row row = session.row();
    nlohmann::json status = nlohmann::json::object();
    status["runId"] = TRY(row.text(0));
    status["status"] = TRY(row.text(1));
    auto resume_at = TRY(row.optional_integer(2));
    status["resumeAt"] = resume_at ? nlohmann::json(*resume_at) : nlohmann::json(nullptr);
    auto error = TRY(row.optional_text(3));
    status["error"] = error ? nlohmann::json(*error) : nlohmann::json(nullptr);
    if (nlohmann::json call = TRY(task_calls::load_run_call_link(connection, status["runId"].get<std::string>()));
        !call.is_null())
        status["call"] = std::move(call);
    if (status["status"] == "paused") {
        auto question = TRY(connection.prepare(
            "SELECT q.id FROM workflow_question_attempts a JOIN worker_information_requests q ON q.id=a.request_id "
            "JOIN worker_step_runs s ON s.id=a.step_run_id AND s.attempt_count=a.attempt "
            "WHERE s.worker_run_id=?1 AND q.worker_run_id=s.worker_run_id AND q.worker_id=?2 AND s.status='waiting' "
            "AND s.resume_at IS NULL AND q.status='open' AND q.dismissed=0 LIMIT 1"));
        TRY(question.bind_all(status["runId"].get<std::string>(), worker_id));
        if (TRY(question.step()))
            status["questionId"] = TRY(question.row().text(0));
    }
    return status;
}

}  // namespace tovik::workers
