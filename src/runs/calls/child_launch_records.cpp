/*
 * Keeps the records behind a child's browser launch: a counter of launches, a digest of the work a
 * launch was made for, and the writes that report a failed start-up. The digest ties a start-up to
 * the exact state of the child's steps, and verify_child_browser_startup rebuilds it to see
 * whether they changed. No function here opens a transaction, so a caller that needs several of
 * these writes to stand or fall together must hold one.
 */
#include "runs/calls/child_launch_records.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "json/writer.h"
#include "run_records/run_transitions.h"
#include "run_records/step_run_transitions.h"
#include "store/app_tables/activity.h"
#include "store/time_and_ids/clock.h"
#include "store/sqlite/query.h"
#include "support/crypto.h"

namespace tovik::runs {

// The first launch of a child inserts generation 1 and each later one adds one: 1, 2, 3.
Result<> next_child_launch_generation(store::Database& connection, std::string_view child_run_id) {
    TRY(store::execute(connection,
                       "INSERT INTO task_call_launch_generations(child_run_id,generation) VALUES(?1,1) "
                       "ON CONFLICT(child_run_id) DO UPDATE SET generation=generation+1",
                       child_run_id));
    // Retires start-ups still waiting from earlier launches. Without this, a late page or watchdog
    // of an old launch could still find its row in 'waiting'.
    return store::execute(connection,
                          "UPDATE task_call_browser_startups SET status='superseded',updated_at=?2 "
                          "WHERE child_run_id=?1 AND status='waiting'",
                          child_run_id, store::now_ms());
}

Result<std::int64_t> read_child_launch_generation(store::Database& connection, std::string_view child_run_id) {
    return store::query_integer(connection, "SELECT generation FROM task_call_launch_generations WHERE child_run_id=?1",
                                child_run_id);
}

// Builds the text that is hashed, so field order and punctuation are part of the digest; changing
// them makes stored start-ups stop matching. Two steps could give
// [["s1","completed",1,"Open","none"],["s2","queued",0,"Send","none"]], and no rows give [].
std::string child_launch_work_json(const std::vector<ChildStepRunRow>& rows) {
    std::string out = "[";
    bool first = true;
    for (const ChildStepRunRow& row : rows) {
        if (!first)
            out += ',';
        first = false;
        out += '[';
        json::write_string(out, row.id);
        out += ',';
        json::write_string(out, row.status);
        out += ',';
        out += std::to_string(row.attempt_count);
        out += ',';
        json::write_string(out, row.label);
        out += ',';
        json::write_string(out, row.approval_state);
        out += ']';
    }
    out += ']';
    return out;
}

Result<std::optional<ChildLaunchWork>> current_child_launch_work(store::Database& connection,
                                                                 std::string_view child_run_id) {
    std::vector<ChildStepRunRow> rows;
    {
        // The order must be the same on each read because it enters the digest; the id settles
        // equal positions.
        store::Statement statement = TRY(connection.prepare(
            "SELECT id,status,attempt_count,COALESCE(label_snapshot,'Task step'),approval_state FROM worker_step_runs "
            "WHERE worker_run_id=?1 ORDER BY position,id"));
        TRY(statement.bind_all(child_run_id));
        while (TRY(statement.step())) {
            const store::Row& row = statement.row();
            rows.push_back({TRY(row.text(0)), TRY(row.text(1)), TRY(row.integer(2)), TRY(row.text(3)),
                            TRY(row.text(4))});
        }
    }
    std::optional<ChildLaunchWork> none;
    // Points into the vector, which stays unchanged from here on, so the pointer remains valid
    // until the result is built.
    const ChildStepRunRow* work = nullptr;
    for (const ChildStepRunRow& row : rows) {
        // One step in any other state means there is nothing to launch, even if a queued step came
        // before it. Completed, skipped, queued, queued picks the third step; completed, queued,
        // failed gives nothing.
        if (row.status != "completed" && row.status != "skipped" && row.status != "queued")
            return none;
        if (!work && row.status == "queued")
            work = &row;
    }
    if (!work)
        return none;
    // The step rows alone are not enough: an attempt still marked running blocks a launch even
    // when its step reads as queued.
    if (TRY(store::query_bool(
            connection,
            "SELECT EXISTS(SELECT 1 FROM worker_step_attempts WHERE worker_run_id=?1 AND status='running')",
            child_run_id)))
        return none;
    // The digest covers all rows, not just the chosen step, so a change to a finished or later
    // step also makes it differ.
    return ChildLaunchWork{support::sha256_hex(child_launch_work_json(rows)), work->id, work->label};
}

Result<> record_child_browser_startup_failure(store::Database& connection, std::string_view child_run_id,
                                              std::string_view profile_id, std::string_view step_run_id,
                                              std::string_view step_label, std::string_view message,
                                              const nlohmann::json& metadata) {
    // One time for step, run and binding, so the failure carries the same moment in all three.
    const std::int64_t now = store::now_ms();
    // The step fails only from 'queued'. If it has moved on, the error makes
    // fail_child_browser_startup return before its commit, so a step that has started is not
    // overwritten.
    if (!TRY(run_records::fail_step_run(connection, step_run_id,
                                        {.from = {records::step_run_statuses::queued},
                                         .at = now,
                                         .error = message,
                                         .clears = run_records::StepClears::wait})))
        return fail("The child run's first step changed before its browser could be reported.");
    TRY(run_records::fail_run(connection, child_run_id,
                              {.from = {records::run_statuses::running},
                               .summary = message,
                               .failed_step = run_records::FailedStepLabel::text(step_label),
                               .at = now,
                               .clears = run_records::Clears::wait}));
    // Matching on profile and run leaves the row alone if the profile has since been bound to
    // another run; no row changes then, and that is no error.
    TRY(store::execute(connection,
                       "UPDATE browser_runtime_state SET control_state='needs_attention',updated_at=?3 "
                       "WHERE profile_id=?1 AND run_id=?2",
                       profile_id, child_run_id, now));
    return store::record_activity(connection, std::nullopt, child_run_id, "child_browser_startup_failed", message,
                                  metadata);
}

}  // namespace tovik::runs
