/*
 * Reads step runs, their attempts and the runs that need attention, such as waiting, interrupted
 * or partly acted ones. Two shared selects are left open for callers to extend, while the select_
 * functions prepare, bind and list complete queries on the caller's connection. The two searches
 * for top-level runs share one query builder and differ in their open statuses and condition.
 * Nothing here writes to the store.
 */
#include "store/row_readers/run_row_readers.h"

#include <nlohmann/json.hpp>

#include "store/sqlite/database.h"
#include "store/sqlite/json_column.h"
#include "store/sqlite/query.h"
#include "records/workers/website_step_types.h"

namespace tovik::store {

// Label and type come from the snapshot taken with the step run, then from the current step, then
// from a fixed text. The left join keeps step runs whose step no longer exists. Target repairs
// arrive as one JSON array in revision order; json() nests the two configs as JSON instead of
// quoted strings. A step run without repairs gives an empty array, not NULL, which is why column
// 22 can be read as required text.
const std::string_view k_worker_step_run_select = R"sql(
SELECT sr.id,sr.worker_run_id,sr.worker_step_id,sr.plan_step_id,sr.position,
COALESCE(sr.label_snapshot,s.label,'Task step'),COALESCE(sr.step_type_snapshot,s.step_type,'task_step'),sr.status,
sr.started_at,sr.completed_at,sr.output_json,sr.error_message,sr.screenshot_path,sr.screenshot_metadata_json,
COALESCE(sr.approval_state,'not_required'),sr.approval_requested_at,sr.approval_decided_at,sr.approval_authorization,
sr.config_json_snapshot,sr.contract_json_snapshot,sr.resume_at,COALESCE(sr.attempt_count,0),
(SELECT json_group_array(json_object('revision',revision,'beforeConfig',json(before_config_json),
 'afterConfig',json(after_config_json),'afterAttempt',after_attempt,'createdAt',created_at))
 FROM (SELECT * FROM worker_step_target_repairs WHERE worker_step_run_id=sr.id ORDER BY revision))
FROM worker_step_runs sr JOIN worker_runs r ON r.id=sr.worker_run_id LEFT JOIN worker_steps s ON s.id=sr.worker_step_id
)sql";

// No run column is selected; the join makes r available to the clause a caller appends.
const std::string_view k_worker_step_attempt_select = R"sql(
SELECT a.id,a.worker_step_run_id,a.worker_run_id,a.attempt_number,a.status,a.started_at,a.completed_at,a.error_message
FROM worker_step_attempts a JOIN worker_runs r ON r.id=a.worker_run_id
)sql";

// Numbers follow the select above, with the computed label at 5, type at 6 and repairs at 22.
Result<records::WorkerStepRun> worker_step_run_from_row(const Row& row) {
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
    // The only column parsed here; the config, contract and output JSON stay text.
    run.target_repairs = parse_json_array_column(TRY(row.text(22)));
    return run;
}

Result<records::WorkerStepRun> read_worker_step_run_row(const Row& row) {
    return worker_step_run_from_row(row);
}

Result<records::WorkerStepAttempt> read_worker_step_attempt_row(const Row& row) {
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

Result<RunReadiness> read_run_readiness_row(const Row& row) {
    std::string status = TRY(row.text(0));
    bool incomplete = TRY(row.boolean(1));
    bool repaired = TRY(row.boolean(2));
    return RunReadiness{std::move(status), incomplete, repaired};
}

// Judges at most the 20 newest live or campaign runs of one plan version. A run is incomplete if
// it has no step runs, if one is not completed, or if an expected step has none. With ["a","b"]
// expected and only a completed step run for a, EXCEPT leaves b and the flag is 1. The first test
// is needed because a run without step runs passes the second. The expected ids must be a JSON
// array text, as json_each expands them.
Result<std::vector<RunReadiness>> select_recent_run_readiness(Database& connection, std::string_view worker_id,
                                                              std::string_view plan_version_id,
                                                              std::string_view expected_step_ids) {
    auto statement = TRY(connection.prepare(R"sql(
SELECT r.status,
 NOT EXISTS(SELECT 1 FROM worker_step_runs s WHERE s.worker_run_id=r.id)
 OR EXISTS(SELECT 1 FROM worker_step_runs s WHERE s.worker_run_id=r.id AND s.status<>'completed')
 OR EXISTS(SELECT value FROM json_each(?3) EXCEPT SELECT worker_step_id FROM worker_step_runs s WHERE s.worker_run_id=r.id),
 EXISTS(SELECT 1 FROM worker_step_runs s JOIN worker_step_target_repairs t ON t.worker_step_run_id=s.id
        WHERE s.worker_run_id=r.id)
FROM worker_runs r WHERE r.worker_id=?1 AND r.plan_version_id=?2 AND r.execution_mode IN ('live','campaign')
ORDER BY r.started_at DESC,r.id DESC LIMIT 20)sql"));
    TRY(statement.bind_all(worker_id, plan_version_id, expected_step_ids));
    return list_rows(statement, read_run_readiness_row);
}

Result<WaitingStep> read_waiting_step_row(const Row& row) {
    std::string run_id = TRY(row.text(0));
    std::string worker_id = TRY(row.text(1));
    std::string execution_mode = TRY(row.text(2));
    std::string step_run_id = TRY(row.text(3));
    std::int64_t started_at = TRY(row.integer(4));
    std::optional<std::string> config = TRY(row.optional_text(5));
    std::optional<std::string> output = TRY(row.optional_text(6));
    return WaitingStep{std::move(run_id), std::move(worker_id),   std::move(execution_mode),
                       std::move(step_run_id), started_at, std::move(config), std::move(output)};
}

// Run and step run must both be waiting. The result has one row per waiting step run, so a run
// with two such steps appears twice, and the order is not fixed.
Result<std::vector<WaitingStep>> select_waiting_wait_steps(Database& connection) {
    auto statement = TRY(connection.prepare(
        "SELECT r.id,r.worker_id,r.execution_mode,sr.id,sr.started_at,sr.config_json_snapshot,sr.output_json "
        "FROM worker_runs r JOIN worker_step_runs sr ON sr.worker_run_id=r.id "
        "WHERE r.status='waiting' AND sr.status='waiting' AND sr.step_type_snapshot='wait_until' "
        "AND r.execution_mode!='call_task'"));
    return list_rows(statement, read_waiting_step_row);
}

// The step columns are optional because the query left joins the open step run. Without one, the
// id and status are NULL, yet label and type still carry the fallback texts, so test the step run
// id to learn whether a step was open.
Result<InterruptedRun> read_interrupted_run_row(const Row& row) {
    std::string run_id = TRY(row.text(0));
    std::string worker_id = TRY(row.text(1));
    std::string execution_mode = TRY(row.text(2));
    std::optional<std::string> step_run_id = TRY(row.optional_text(3));
    std::optional<std::string> label = TRY(row.optional_text(4));
    std::optional<std::string> step_type = TRY(row.optional_text(5));
    std::optional<std::string> status = TRY(row.optional_text(6));
    return InterruptedRun{std::move(run_id), std::move(worker_id), std::move(execution_mode),
                          std::move(step_run_id), std::move(label), std::move(step_type),
                          std::move(status)};
}

namespace {

// The runs that a close may have left between their steps: neither called children nor
// parts of a workflow execution, and not the parent of an open task call.
constexpr std::string_view k_top_level_run_clause =
    "r.workflow_execution_id IS NULL AND r.execution_mode!='call_task' "
    "AND NOT EXISTS(SELECT 1 FROM task_call_invocations i WHERE i.parent_run_id=r.id "
    "AND i.status IN ('active','paused','needs_review')) ";

// The top-level runs (k_top_level_run_clause) that also meet `condition`, as InterruptedRun
// rows whose open step run is the first that `open_step_order` picks among the run's step
// runs `o` of the statuses `open_statuses`.
Result<std::vector<InterruptedRun>> select_top_level_runs(Database& connection, std::string_view open_statuses,
                                                          std::string_view open_step_order,
                                                          std::string_view condition) {
    // The fragments become part of the SQL text and are not bound, so callers must pass SQL they
    // wrote themselves. The condition follows an AND, so one with a top-level OR needs its own
    // parentheses. Picking the step run by a subquery with LIMIT 1 keeps it to one row per run.
    auto statement = TRY(connection.prepare(
        "SELECT r.id,r.worker_id,r.execution_mode,sr.id,COALESCE(sr.label_snapshot,s.label,'Task step'),"
        "COALESCE(sr.step_type_snapshot,s.step_type,'task_step'),sr.status FROM worker_runs r "
        "LEFT JOIN worker_step_runs sr ON sr.id=(SELECT o.id FROM worker_step_runs o WHERE o.worker_run_id=r.id "
        "AND o.status IN " + std::string(open_statuses) + " ORDER BY " + std::string(open_step_order) + " LIMIT 1) "
        "LEFT JOIN worker_steps s ON s.id=sr.worker_step_id WHERE " + std::string(k_top_level_run_clause) + "AND " +
        std::string(condition)));
    return list_rows(statement, read_interrupted_run_row);
}

}  // namespace

// A paused run counts only if one of its step runs is still running; one with merely queued steps
// is left out. The order ranks a running step before a queued one: with position 2 queued and 3
// running, the step at 3 is reported.
Result<std::vector<InterruptedRun>> select_interrupted_runs(Database& connection) {
    return select_top_level_runs(connection, "('running','queued')",
                                 "CASE o.status WHEN 'running' THEN 0 ELSE 1 END, o.position, o.id",
                                 "(r.status='running' OR (r.status='paused' AND EXISTS(SELECT 1 FROM worker_step_runs p "
                                 "WHERE p.worker_run_id=r.id AND p.status='running')))");
}

// Finds unfinished runs that recorded a page action other than opening a page; a run that only
// opened pages is left out. More statuses count as open than for interrupted runs, but a running
// step still comes first, and the others follow by position.
Result<std::vector<InterruptedRun>> select_runs_with_page_actions(Database& connection) {
    // The quotes make the id an SQL text literal; without them SQLite would take it for a column
    // name.
    static const std::string opening = "'" + std::string(records::step_types::open_page.id()) + "'";
    return select_top_level_runs(
        connection, "('running','approval_required','waiting','queued')",
        "CASE o.status WHEN 'running' THEN 0 ELSE 1 END, o.position, o.id",
        "r.status IN ('running','approval_required','paused','waiting') "
        "AND EXISTS(SELECT 1 FROM page_action_records a WHERE a.worker_run_id=r.id AND a.step_type<>" + opening + ")");
}

// A missing run and a run whose carrier is NULL both give an empty result, so a caller cannot tell
// them apart.
Result<std::optional<std::string>> select_run_carrier(Database& connection, std::string_view run_id) {
    // Two optionals are nested here: the outer says whether the run was found, the inner whether
    // its carrier is set.
    auto carrier = TRY(query_row(
        connection, "SELECT carrier_id FROM worker_runs WHERE id=?1",
        [](const Row& row) { return row.optional_text(0); }, run_id));
    return carrier ? std::move(*carrier) : std::nullopt;
}

Result<ActionSnapshot> read_action_snapshot_row(const Row& row) {
    std::optional<std::string> step_type = TRY(row.optional_text(0));
    std::optional<std::string> settings = TRY(row.optional_text(1));
    return ActionSnapshot{std::move(step_type), std::move(settings)};
}

// Repaired settings replace the original snapshot where they exist. Rows are sorted before the
// limit cuts them, so the earliest steps are kept: a limit of 2 over positions 1, 2 and 3 returns
// 1 and 2. A limit of 0 returns an empty list.
Result<std::vector<ActionSnapshot>> select_run_action_snapshots(Database& connection, std::string_view run_id,
                                                                std::size_t row_limit) {
    // The limit is part of the text rather than a bound parameter, so SQLite plans the
    // statement knowing it.
    std::string sql =
        "SELECT step_type_snapshot,COALESCE(repair_config_json,config_json_snapshot) FROM worker_step_runs "
        "WHERE worker_run_id=?1 ORDER BY position,id LIMIT ";
    // The limit is an unsigned number, so only digits are added to the text; the run id is still
    // bound.
    sql += std::to_string(row_limit);
    Statement statement = TRY(connection.prepare(sql));
    TRY(statement.bind_text(1, run_id));
    return list_rows(statement, read_action_snapshot_row);
}

}  // namespace tovik::store
