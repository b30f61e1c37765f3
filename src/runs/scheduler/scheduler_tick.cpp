#include "runs/scheduler/scheduler_tick.h"

#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "browser/focused/idle_panes.h"
#include "platform/shell/shell.h"
#include "runs/advance/live_run_advance.h"
#include "runs/start/live_run_start.h"
#include "runs/scheduler/waiting_run_resume.h"
#include "runs/advance/run_end_after_failure.h"
#include "store/sqlite/connection.h"
#include "store/row_readers/row_readers.h"
#include "store/sqlite/statement.h"

namespace tovik::runs {

namespace {

// Bound by the partial index on next_run_at: only workers whose next run has
// come are visited, however many idle workers the store holds.
constexpr const char* k_due_workers_query =
    "SELECT w.id FROM workers w WHERE w.status='active' AND "
    "w.schedule_type!='manual' AND w.next_run_at IS NOT "
    "NULL AND w.next_run_at<=?1 AND NOT EXISTS(SELECT 1 FROM "
    "worker_schedule_retries d WHERE d.worker_id=w.id AND "
    "d.retry_at>?1) AND NOT EXISTS(SELECT 1 FROM worker_runs r WHERE "
    "r.worker_id=w.id AND r.status IN "
    "('running','paused','waiting','approval_required')) ORDER BY "
    "w.next_run_at,w.id";

Result<std::vector<std::string>> due_worker_ids(store::Database& connection, std::int64_t now) {
    auto query = TRY(connection.prepare(k_due_workers_query));
    TRY(query.bind_all(now));
    return store::list_rows(query, store::read_text_row);
}

void write_scheduler_line(std::string_view line) {
    std::string text(line);
    text.push_back('\n');
    std::fwrite(text.data(), 1, text.size(), stderr);
}

// A due worker's live run, stamped with its occurrence; the run engine chooses the
// browser-free road or the browser's. Without an application (the program is closing)
// nothing can carry the run, so the start is declined: the worker stays due and no
// delay or advice is written for a reason the user cannot fix.
Result<RunStartAnswer> start_scheduled_live_run(store::Database& connection, const platform::shell::AppHandle& app,
                                                std::string_view worker_id, std::int64_t scheduled_for, std::int64_t) {
    if (!app.valid())
        return RunStartAnswer::declined;
    LiveRunRequest request;
    request.worker_id = std::string(worker_id);
    request.trigger_type = "scheduled";
    request.execution_mode = "live";
    request.scheduled_for = scheduled_for;
    TRY(begin_live_run(connection, app, request));
    return RunStartAnswer::started;
}

Result<std::int64_t> pass_that_does_nothing(const platform::shell::AppHandle&, std::int64_t) { return 0; }

std::string log_line(std::string_view prefix, std::string_view detail) {
    std::string line(prefix);
    line.append(detail);
    return line;
}

}  // namespace

SchedulerPasses program_scheduler_passes(SchedulerPass publication_pass, SchedulerPass campaign_pass) {
    SchedulerPasses passes;
    passes.log = write_scheduler_line;
    passes.resume_waiting_runs = [log = passes.log](store::Database& connection, const platform::shell::AppHandle& app,
                                                    std::int64_t now) -> Result<std::int64_t> {
        auto resumed = TRY(resume_waiting_runs(connection, app, now, program_waiting_run_services(log)));
        // Runs that a busy store stopped mid-way go on too; they were not waiting, so they
        // do not count as resumed.
        if (app.valid())
            (void)retry_runs_stopped_by_busy_store(app);
        return resumed;
    };
    passes.start_run = start_scheduled_live_run;
    passes.publication_pass = publication_pass ? std::move(publication_pass) : SchedulerPass(pass_that_does_nothing);
    passes.campaign_pass = campaign_pass ? std::move(campaign_pass) : SchedulerPass(pass_that_does_nothing);
    return passes;
}

namespace {

struct TickStarts {
    std::int64_t count = 0;
    std::vector<std::string> changed;
};

// The tick's own part: the resume pass and the due workers' starts.
Result<TickStarts> resume_and_start_due_workers(const platform::shell::AppHandle& app, std::int64_t now,
                                                const SchedulerPasses& passes) {
    // A tick is one operation with one connection: the resume pass's list, the due-worker
    // query and every start (each in its own immediate transactions) use it, since a new
    // connection, which reads the whole schema, is what most of a quiet tick costs. Opened
    // first, so the tick ends with the store's error before any start when the store cannot
    // be opened.
    TickStarts starts;
    auto connection = TRY(store::open_database());
    starts.count = TRY(passes.resume_waiting_runs(connection, app, now));
    auto due = TRY(due_worker_ids(connection, now));
    int started = 0;
    for (const auto& worker_id : due) {
        auto outcome = start_due_scheduled_worker(connection, worker_id, now, app, passes.start_run);
        if (!outcome) {
            std::string line = log_line("[tovik-scheduler] could not start ", worker_id);
            line.append(": ").append(outcome.error());
            passes.log(line);
            continue;
        }
        if (*outcome == ScheduledStartOutcome::StartedAfterRetry || *outcome == ScheduledStartOutcome::Delayed)
            starts.changed.push_back(worker_id);
        if (*outcome == ScheduledStartOutcome::Started || *outcome == ScheduledStartOutcome::StartedAfterRetry) {
            ++starts.count;
            if (++started == k_scheduled_starts_per_tick)
                break;
        }
    }
    return starts;
}

}  // namespace

Result<std::int64_t> run_scheduler_tick(const platform::shell::AppHandle& app, std::int64_t now,
                                        const SchedulerPasses& passes) {
    // Runs of this process whose end a full disk kept from being written are failed first.
    if (auto connection = store::open_database())
        fail_runs_left_running(*connection);
    if (passes.repair_pass)
        if (auto repaired = passes.repair_pass(app, now); !repaired && !repaired.error().is(ErrorKind::busy))
            passes.log(log_line("[tovik-scheduler] repair of interrupted work failed: ", repaired.error()));
    auto starts = resume_and_start_due_workers(app, now, passes);
    if (!starts) {
        // Another connection holding the store (a backup, a long write of the agent server)
        // has kept this tick from reading or writing anything; every change is guarded in
        // the store, so the next tick simply does what this one could not.
        if (starts.error().is(ErrorKind::busy))
            return 0;
        return fail(std::move(starts.error()));
    }
    std::int64_t count = starts->count;
    if (!starts->changed.empty() && app.valid())
        app.shell().emit_event("worker-schedule-updated", nlohmann::json(starts->changed));
    if (auto published = passes.publication_pass(app, now); !published)
        passes.log(log_line("[tovik-scheduler] publication tick failed: ", published.error()));
    if (auto campaigns = passes.campaign_pass(app, now); campaigns)
        count += *campaigns;
    else
        passes.log(log_line("[tovik-scheduler] campaign tick failed: ", campaigns.error()));
    // The panes that no run, open view or sign-in window uses any more are let go, with
    // their web processes, however their runs ended. Where no pane can be (a tool's shell)
    // or the program is closing there is nothing to let go; a busy store waits a tick.
    if (app.valid())
        if (auto closed = browser::close_idle_panes(app); !closed && !closed.error().is(ErrorKind::no_pane) &&
                                                          !closed.error().is(ErrorKind::closing) &&
                                                          !closed.error().is(ErrorKind::busy))
            passes.log(log_line("[tovik-scheduler] idle panes could not be closed: ", closed.error()));
    return count;
}

}  // namespace tovik::runs
