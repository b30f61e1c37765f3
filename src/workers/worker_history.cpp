/*
 * Reads one worker's history from the store: a page of runs, their step runs and attempts, the
 * results and the recent schedule events. Each public function prepares a statement on the
 * caller's connection, binds its numbered parameters and turns the rows into records through a
 * reader that picks columns by position, so a select list and its reader must change together.
 * Runs, step runs, attempts and results accept the same filter, a run id or a workflow execution
 * id, and so can be read for the same set of runs. No transaction is opened here; a caller whose
 * parts must agree has to hold one around the calls.
 */
#include "workers/worker_history.h"

#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "store/statement.h"
#include "workers/schedule_values.h"

namespace tovik::workers {

namespace {

// One run, or every run of the workflow execution that the filter (a run id or a workflow
// execution id) belongs to.
constexpr std::string_view k_run_filter =
    "(?3 IS NULL OR r.id=?3 OR r.workflow_execution_id=(SELECT workflow_execution_id FROM worker_runs "
    "WHERE (id=?3 OR workflow_execution_id=?3) AND worker_id=?1 LIMIT 1))";

// Parameters: ?1 worker, ?2 cursor run id, ?3 run filter, ?4 row limit. The cursor compares the
// pair (started_at, id), the same pair the rows are sorted by, so runs that started at the same
// moment are neither repeated nor skipped between pages. A cursor that is not a run of this worker
// makes the comparison NULL and gives an empty page. The json_valid test comes first because
// json_type raises an error on malformed text, which would fail the whole query.
std::string run_query() {
    return std::string(R"sql(
SELECT r.id,r.worker_id,r.status,r.started_at,r.completed_at,r.trigger_type,r.execution_mode,r.error_summary,
r.failed_step_label,r.scheduled_for,r.screenshot_path,r.screenshot_metadata_json,r.plan_version_id,
r.requested_execution_location,r.resolved_execution_location,r.execution_host_type,r.execution_host_id,
r.execution_target_validation_json,r.handoff_state,r.cancellation_state,r.capability_resolution_json,
r.connection_resolution_json,r.workflow_execution_id,r.resume_at,r.created_at,r.plan_json_snapshot,r.runtime_kind,
r.campaign_occurrence_id,
CASE WHEN json_valid(r.campaign_input_json) THEN CASE WHEN json_type(r.campaign_input_json,'$.campaignId')='text'
THEN json_extract(r.campaign_input_json,'$.campaignId') END END
FROM worker_runs r
WHERE r.worker_id=?1
AND (?2 IS NULL OR (r.started_at,r.id)<(SELECT started_at,id FROM worker_runs WHERE id=?2 AND worker_id=?1))
AND )sql") + std::string(k_run_filter) +
           " ORDER BY r.started_at DESC,r.id DESC LIMIT ?4";
}

// The indexes follow the select list of run_query, 0 to 28. They are not read in order here: 25 to
// 28 were placed at the end of the list, so a new column is safest appended after them.
Result<records::WorkerRun> read_run_row(const store::Row& row) {
    records::WorkerRun run;
    auto occurrence = TRY(row.optional_text(27));
    auto campaign = TRY(row.optional_text(28));
    // The origin needs both ids. A run with an occurrence but no text campaignId in its input, or
    // with either id empty, is listed without an origin.
    if (occurrence && !occurrence->empty() && campaign && !campaign->empty())
        run.campaign_origin = records::CampaignOrigin{*campaign, *occurrence};
    run.runtime_kind = TRY(row.text(26));
    run.id = TRY(row.text(0));
    run.worker_id = TRY(row.text(1));
    run.status = TRY(row.text(2));
    run.started_at = TRY(row.integer(3));
    run.completed_at = TRY(row.optional_integer(4));
    run.trigger_type = TRY(row.text(5));
    run.execution_mode = TRY(row.text(6));
    run.error_summary = TRY(row.optional_text(7));
    run.failed_step_label = TRY(row.optional_text(8));
    run.scheduled_for = TRY(row.optional_integer(9));
    run.screenshot_path = TRY(row.optional_text(10));
    run.screenshot_metadata_json = TRY(row.optional_text(11));
    run.plan_version_id = TRY(row.optional_text(12));
    run.plan_json_snapshot = TRY(row.optional_text(25));
    run.requested_execution_location = TRY(row.text(13));
    run.resolved_execution_location = TRY(row.text(14));
    run.execution_host_type = TRY(row.text(15));
    run.execution_host_id = TRY(row.optional_text(16));
    run.execution_target_validation_json = TRY(row.text(17));
    run.handoff_state = TRY(row.text(18));
    run.cancellation_state = TRY(row.text(19));
    run.capability_resolution_json = TRY(row.text(20));
    run.connection_resolution_json = TRY(row.text(21));
    run.workflow_execution_id = TRY(row.optional_text(22));
    run.resume_at = TRY(row.optional_integer(23));
    run.created_at = TRY(row.integer(24));
    return run;
}

// Links a failed run to the browser profile still held for it; query_worker_runs copies the
// profile id onto the matching listed run.
struct FailedBrowserRun {
    std::string run_id;
    std::string profile_id;
};

// The worker's failed run whose browser runtime row still holds the worker's own profile
// for attention.
Result<std::optional<FailedBrowserRun>> find_failed_browser_run(store::Database& connection,
                                                                std::string_view worker_id) {
    // The joins demand that the browser row's profile is the one the worker has now and that its
    // run belongs to this worker. A profile since swapped for another, or a row pointing at
    // another worker's run, gives no match.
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

// Reads the 23 columns selected by load_worker_step_runs, by position. Column 22 is the JSON array
// of target repairs that the query builds; a step run without repairs yields an empty array there,
// not NULL.
Result<records::WorkerStepRun> read_step_run_row(const store::Row& row) {
    records::WorkerStepRun run;
    run.id = TRY(row.text(0));
    run.worker_run_id = TRY(row.text(1));
    run.worker_step_id = TRY(row.text(2));
    run.plan_step_id = TRY(row.optional_text(3));
    run.position = TRY(row.integer(4));
    run.label = TRY(row.text(5));
    run.step_type = TRY(row.text(6));
    run.status = TRY(row.text(7));
    run.started_at = TRY(row.integer(8));
    run.completed_at = TRY(row.optional_integer(9));
    run.output_json = TRY(row.optional_text(10));
    run.error_message = TRY(row.optional_text(11));
    run.screenshot_path = TRY(row.optional_text(12));
    run.screenshot_metadata_json = TRY(row.optional_text(13));
    run.approval_state = TRY(row.text(14));
    run.approval_requested_at = TRY(row.optional_integer(15));
    run.approval_decided_at = TRY(row.optional_integer(16));
    run.approval_authorization = TRY(row.optional_text(17));
    run.config_json_snapshot = TRY(row.optional_text(18));
    run.contract_json_snapshot = TRY(row.optional_text(19));
    run.resume_at = TRY(row.optional_integer(20));
    run.attempt_count = TRY(row.integer(21));
    // Repairs that do not read leave the list empty rather than failing the step run.
    if (auto repairs = json::parse(TRY(row.text(22))); repairs && repairs->is_array())
        run.target_repairs.assign(repairs->begin(), repairs->end());
    return run;
}

Result<records::WorkerStepAttempt> read_attempt_row(const store::Row& row) {
    records::WorkerStepAttempt attempt;
    attempt.id = TRY(row.text(0));
    attempt.worker_step_run_id = TRY(row.text(1));
    attempt.worker_run_id = TRY(row.text(2));
    attempt.attempt_number = TRY(row.integer(3));
    attempt.status = TRY(row.text(4));
    attempt.started_at = TRY(row.integer(5));
    attempt.completed_at = TRY(row.optional_integer(6));
    attempt.error_message = TRY(row.optional_text(7));
    return attempt;
}

// The two buyer columns, 16 and 17, are in the select list either way; the flag only decides
// whether they are read. Without it both fields keep their default values.
Result<records::WorkerResult> read_result_row(const store::Row& row, bool with_buyer_columns) {
    records::WorkerResult result;
    result.id = TRY(row.text(0));
    result.worker_id = TRY(row.text(1));
    result.worker_run_id = TRY(row.text(2));
    result.worker_name = TRY(row.text(3));
    result.source_url = TRY(row.optional_text(4));
    result.title = TRY(row.text(5));
    result.content = TRY(row.optional_text(6));
    result.metadata_json = TRY(row.text(7));
    result.fingerprint = TRY(row.optional_text(8));
    result.is_new = TRY(row.boolean(9));
    result.is_saved = TRY(row.boolean(10));
    result.is_dismissed = TRY(row.boolean(11));
    result.screenshot_path = TRY(row.optional_text(12));
    result.screenshot_metadata_json = TRY(row.optional_text(13));
    result.created_at = TRY(row.integer(14));
    result.campaign_occurrence_id = TRY(row.optional_text(15));
    if (with_buyer_columns) {
        if (auto watch = TRY(row.optional_text(16))) {
            auto parsed = json::parse(*watch);
            // Stored text that does not parse becomes JSON null, so one bad value does not fail
            // the whole list.
            result.buyer_watch = parsed ? std::move(*parsed) : nlohmann::json(nullptr);
        }
        result.buyer_update_at = TRY(row.optional_integer(17));
    }
    return result;
}

}  // namespace

// Without a filter this returns pages of up to 30 runs, newest first, with next_cursor set when
// more follow. With a filter it returns every matching run and no cursor.
Result<WorkerRunPage> query_worker_runs(store::Database& connection, std::string_view worker_id,
                                        std::optional<std::string_view> before,
                                        std::optional<std::string_view> run_filter) {
    auto statement = TRY(connection.prepare(run_query()));
    // SQLite treats a negative limit as no limit. The 31 is one more than a page holds: the extra
    // row only shows that another page exists.
    TRY(statement.bind_all(worker_id, before, run_filter, run_filter ? int64_t{-1} : int64_t{31}));
    WorkerRunPage page;
    page.runs = TRY(store::list_rows(statement, read_run_row));
    // With 31 rows the last is dropped and the 30th becomes the cursor, so the next page, which
    // starts strictly after the cursor, begins with the dropped run. With exactly 30 rows there is
    // no cursor.
    if (!run_filter && page.runs.size() == 31) {
        page.runs.pop_back();
        page.next_cursor = page.runs.back().id;
    }
    // The lookup depends on the worker alone, so it is made once, at the first failed run, and the
    // loop then stops. A page without a failed run costs no second query.
    for (const records::WorkerRun& run : page.runs) {
        if (run.status != "failed")
            continue;
        // The held run may lie outside this page, in which case no listed run is marked.
        if (auto held = TRY(find_failed_browser_run(connection, worker_id)))
            for (records::WorkerRun& listed : page.runs)
                if (listed.id == held->run_id && listed.status == "failed")
                    listed.failed_browser_profile_id = held->profile_id;
        break;
    }
    return page;
}

// Without a filter the list stops at 300 step runs, counted from the newest run, so the oldest run
// included may have only its first steps. With a filter there is no limit.
Result<std::vector<records::WorkerStepRun>> load_worker_step_runs(store::Database& connection,
                                                                  std::string_view worker_id,
                                                                  std::optional<std::string_view> run_filter) {
    // Label and type come from the snapshot taken with the step run, then from the current step,
    // then from a fixed text. The LEFT JOIN keeps step runs whose step no longer exists. json()
    // nests the repair configs as JSON values; without it they would be quoted strings. The filter
    // repeats k_run_filter with ?2 in place of ?3, so a change to that rule belongs in both, and
    // in the attempt and result queries.
    auto statement = TRY(connection.prepare(R"sql(
SELECT sr.id,sr.worker_run_id,sr.worker_step_id,sr.plan_step_id,sr.position,
COALESCE(sr.label_snapshot,s.label,'Task step'),COALESCE(sr.step_type_snapshot,s.step_type,'task_step'),sr.status,
sr.started_at,sr.completed_at,sr.output_json,sr.error_message,sr.screenshot_path,sr.screenshot_metadata_json,
COALESCE(sr.approval_state,'not_required'),sr.approval_requested_at,sr.approval_decided_at,sr.approval_authorization,
sr.config_json_snapshot,sr.contract_json_snapshot,sr.resume_at,COALESCE(sr.attempt_count,0),
(SELECT json_group_array(json_object('revision',revision,'beforeConfig',json(before_config_json),
 'afterConfig',json(after_config_json),'afterAttempt',after_attempt,'createdAt',created_at))
 FROM (SELECT * FROM worker_step_target_repairs WHERE worker_step_run_id=sr.id ORDER BY revision))
FROM worker_step_runs sr JOIN worker_runs r ON r.id=sr.worker_run_id LEFT JOIN worker_steps s ON s.id=sr.worker_step_id
WHERE r.worker_id=?1 AND (?2 IS NULL OR r.id=?2 OR r.workflow_execution_id=(SELECT workflow_execution_id
 FROM worker_runs WHERE (id=?2 OR workflow_execution_id=?2) AND worker_id=?1 LIMIT 1))
ORDER BY r.started_at DESC,sr.position LIMIT CASE WHEN ?2 IS NULL THEN 300 ELSE -1 END)sql"));
    TRY(statement.bind_all(worker_id, run_filter));
    return store::list_rows(statement, read_step_run_row);
}

// Newest run first, but attempts within a run go from oldest to newest. The limit of 600 applies
// only without a filter.
Result<std::vector<records::WorkerStepAttempt>> load_worker_step_attempts(store::Database& connection,
                                                                          std::string_view worker_id,
                                                                          std::optional<std::string_view> run_filter) {
    auto statement = TRY(connection.prepare(R"sql(
SELECT a.id,a.worker_step_run_id,a.worker_run_id,a.attempt_number,a.status,a.started_at,a.completed_at,a.error_message
FROM worker_step_attempts a JOIN worker_runs r ON r.id=a.worker_run_id
WHERE r.worker_id=?1 AND (?2 IS NULL OR r.id=?2 OR r.workflow_execution_id=(SELECT workflow_execution_id
 FROM worker_runs WHERE (id=?2 OR workflow_execution_id=?2) AND worker_id=?1 LIMIT 1))
ORDER BY r.started_at DESC,a.started_at,a.attempt_number LIMIT CASE WHEN ?2 IS NULL THEN 600 ELSE -1 END)sql"));
    TRY(statement.bind_all(worker_id, run_filter));
    return store::list_rows(statement, read_attempt_row);
}

// A missing worker_id reads the results of all workers. The limit applies with or without a run
// filter, unlike in the other queries, and a negative one means no limit.
Result<std::vector<records::WorkerResult>> query_worker_results(store::Database& connection,
                                                                std::optional<std::string_view> worker_id,
                                                                int64_t limit,
                                                                std::optional<std::string_view> run_filter) {
    // The flag sets both the fields read and the order. Without a filter, a result created at 100
    // and updated at 500 comes before one created at 300; with a filter it comes after.
    const bool with_buyer_columns = !run_filter;
    std::string sql =
        "SELECT r.id,r.worker_id,r.worker_run_id,w.name,r.source_url,r.title,r.content,r.metadata_json,r.fingerprint,"
        "r.is_new,r.is_saved,r.is_dismissed,wr.screenshot_path,wr.screenshot_metadata_json,r.created_at,"
        "wr.campaign_occurrence_id,r.buyer_watch_json,r.buyer_update_at FROM worker_results r "
        "JOIN workers w ON w.id=r.worker_id JOIN worker_runs wr ON wr.id=r.worker_run_id WHERE ";
    // With no worker, ?1 is bound as null and the condition holds for every row. The workflow
    // lookup below also compares with ?1, so in that case a filter matches by run id only.
    sql += worker_id ? "r.worker_id=?1" : "?1 IS NULL";
    sql += " AND (?3 IS NULL OR wr.id=?3 OR wr.workflow_execution_id=(SELECT workflow_execution_id FROM worker_runs "
           "WHERE (id=?3 OR workflow_execution_id=?3) AND worker_id=?1 LIMIT 1)) ORDER BY ";
    sql += with_buyer_columns ? "COALESCE(r.buyer_update_at,r.created_at)" : "r.created_at";
    sql += " DESC,r.rowid DESC LIMIT ?2";
    auto statement = TRY(connection.prepare(sql));
    TRY(statement.bind_all(worker_id, limit, run_filter));
    return store::list_rows(statement,
                            [&](const store::Row& row) { return read_result_row(row, with_buyer_columns); });
}

// Returns the newest 12 events of the three listed kinds as JSON objects.
Result<std::vector<nlohmann::json>> load_schedule_events(store::Database& connection, std::string_view worker_id) {
    auto statement = TRY(connection.prepare(
        "SELECT event_type,message,created_at,metadata_json FROM activity_events WHERE worker_id=?1 "
        "AND event_type IN ('scheduled_start_delayed','scheduled_retry_requested','scheduled_start_skipped') "
        "ORDER BY created_at DESC,rowid DESC LIMIT 12"));
    TRY(statement.bind_all(worker_id));
    return store::list_rows(statement, [](const store::Row& row) -> Result<nlohmann::json> {
        nlohmann::json event = nlohmann::json::object();
        event["eventType"] = TRY(row.text(0));
        event["message"] = TRY(row.text(1));
        event["createdAt"] = TRY(row.integer(2));
        // Metadata that does not parse is replaced by JSON null, and the event is still listed
        // with its type, message and time.
        auto metadata = json::parse(TRY(row.text(3)));
        nlohmann::json values = metadata ? std::move(*metadata) : nlohmann::json(nullptr);
        // Both keys are set on every event, to a whole number or to null, so a reader of the list
        // need not test whether they exist.
        for (const char* key : {"scheduledFor", "nextRunAt"}) {
            auto number = whole_number(member_or_null(values, key));
            event[key] = number ? nlohmann::json(*number) : nlohmann::json(nullptr);
        }
        return event;
    });
}

}  // namespace tovik::workers
