/*
 * Takes waiting runs whose time has come and sets them going again, one after another. For each
 * run the wait is read, a lost page is ruled out, and the way to go on is chosen: in place for a
 * local session or an open pane, otherwise through a reopened browser. One immediate transaction
 * then completes the step and marks the run running. The run is driven on and its event stored
 * after that commit, so a failure there does not roll the resume back. Browser work, answers and
 * logging go through the WaitingRunServices passed in, which program_waiting_run_services fills
 * for the running program.
 */
#include "runs/scheduler/waiting_run_resume.h"

#include <limits>
#include <vector>

#include <nlohmann/json.hpp>

#include "browser/focused/focused_browser.h"
#include "browser/pane/run_browser.h"
#include "browser/profiles/profiles.h"
#include "json/writer.h"
#include "marketplace/run_authority.h"
#include "records/workers/step_type.h"
#include "run_records/attempt_writes.h"
#include "run_records/page_action_records.h"
#include "run_records/run_transitions.h"
#include "run_records/step_run_transitions.h"
#include "runs/control/execution_control_state.h"
#include "runs/locations/execution_modes.h"
#include "runs/control/focused_run_state.h"
#include "runs/advance/live_run_advance.h"
#include "runs/calls/task_call_settlement.h"
#include "runs/local/workflow_question_answers.h"
#include "runs/recovery/gone_page_repair.h"
#include "store/app_tables/activity.h"
#include "store/sqlite/connection.h"
#include "store/time_and_ids/ids.h"
#include "store/sqlite/query.h"
#include "store/row_readers/row_readers.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"

namespace tovik::runs {

namespace {

// Used when a run listed as due has no clean wait by the stricter test of find_due_wait_of_run.
constexpr std::string_view k_no_single_wait =
    "This waiting run no longer has one matching execution session. Review the "
    "task before starting a new run.";

// Runs one change with its parameters bound in order; answers the rows it
// changed.
template <class... Args>
Result<std::int64_t> change_rows(store::Database& connection, std::string_view sql, const Args&... args) {
    auto statement = TRY(connection.prepare(sql));
    TRY(statement.bind_all(args...));
    TRY(statement.run());
    return connection.changes();
}

std::string run_line(std::string_view run_id, std::string_view error) {
    std::string line = "[tovik-scheduler] could not resume ";
    line.append(run_id).append(": ").append(error);
    return line;
}

// A missing row is an error rather than an empty type, so a resume that meets it stops before
// completing anything.
Result<std::string> step_run_type_snapshot(store::Database& connection, std::string_view step_run_id) {
    auto type = TRY(store::query_row(connection, "SELECT step_type_snapshot FROM worker_step_runs WHERE id=?1",
                                     store::read_text_row, step_run_id));
    if (!type)
        return fail("The waiting step could not be found.");
    return *type;
}

// The two times differ when the tick comes late: a wait due at 1000 and resumed at 4000 stores
// resumeAt 1000 and resumedAt 4000.
std::string completed_wait_output(std::int64_t resume_at, std::int64_t now) {
    return json::to_text(nlohmann::json{
        {"clockUnit", "milliseconds"},
        {"message", "The chosen wait finished and the run continued automatically."},
        {"resumeAt", resume_at},
        {"resumedAt", now},
        {"waitCompleted", true},
    });
}

// Read inside the resume transaction once the wait step is complete; together with in_place these
// two decide whether the binding must wait for a page.
struct Resumed {
    bool local = false;
    bool has_unfinished_steps = false;
};

// Completes the due wait (or answered question) step and its attempt, sets the run running
// again and its binding running, or waiting for its page when a browser run cannot go on in
// place, all in one immediate transaction after reading the wait again inside it and
// checking that the run's marketplace authority can be read. Answers none, writing
// nothing, when another writer got there first.
Result<std::optional<Resumed>> resume_in_transaction(store::Database& connection, std::string_view run_id,
                                                     const DueWait& wait, bool in_place, std::int64_t now,
                                                     const WaitingRunServices& services) {
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    // The caller read the wait before this transaction took the write lock, so it may have changed
    // since. Both the owner and the step must be the same, as the caller's choice of in_place was
    // made for that owner.
    auto again = TRY(find_due_wait_of_run(connection, run_id, now));
    if (!again || again->runtime_id != wait.runtime_id || again->step_run_id != wait.step_run_id)
        return std::optional<Resumed>{};
    TRY(marketplace::load_or_freeze_marketplace_run_authority(connection, run_id));
    // An answered question stores the output that the service reads for it, while a plain wait
    // gets a fixed message with its times.
    std::string output = TRY(step_run_type_snapshot(connection, wait.step_run_id)) == records::step_types::ask_question
                             ? TRY(services.question_step_output(connection, run_id, wait.step_run_id))
                             : completed_wait_output(wait.resume_at, now);
    // The step must still be waiting. Leaving here drops the transaction uncommitted, so the
    // caller sees the same quiet none as for a changed wait.
    if (!TRY(run_records::complete_step_run(connection, wait.step_run_id,
                                            {.from = {records::step_run_statuses::waiting},
                                             .at = now,
                                             .output_json = output,
                                             .clears = run_records::StepClears::wait})))
        return std::optional<Resumed>{};
    TRY(run_records::complete_current_attempt(connection, wait.step_run_id, now, run_id));
    // By now the step is already completed in this transaction, so a run that cannot follow it is
    // an error, not a none: the writes are rolled back and resume_one_run goes on to fail the run.
    if (!TRY(run_records::resume_run(connection, run_id,
                                     {.from = {records::run_statuses::waiting},
                                      .clears = run_records::Clears::summary | run_records::Clears::wait,
                                      .due_by = now})))
        return fail("The waiting run changed before it could resume");
    Resumed resumed;
    resumed.local = TRY(run_owns_execution_session(connection, wait.runtime_id, run_id));
    // This must come after complete_step_run, or the wait step itself would count as unfinished
    // and a run ending in a wait would seem to have work left.
    resumed.has_unfinished_steps = TRY(run_has_unfinished_steps(connection, run_id));
    // A browser run with steps left and its pane closed waits for its page. The same run with the
    // wait as its last step is marked running, since nothing more needs the page.
    bool waits_for_page = resumed.has_unfinished_steps && !resumed.local && !in_place;
    // Zero changed rows means that the binding is no longer this run's; the error rolls back the
    // step, attempt and run changes made above.
    if (TRY(update_execution_control_state(connection, wait.runtime_id, run_id,
                                           waits_for_page ? "waiting_for_page" : "running", now, std::nullopt)) == 0)
        return fail(
            "This waiting run no longer owns its execution session. Review "
            "the run before continuing.");
    TRY(transaction.commit());
    return std::optional<Resumed>(resumed);
}

// Stored on a connection of its own after the resume has committed. If the insert fails the run
// stays resumed, but resume_one_run logs the error and does not count it.
Result<> record_run_resumed(std::string_view run_id, const DueWait& wait, std::int64_t now) {
    auto connection = TRY(store::open_database());
    auto insert =
        TRY(connection.prepare("INSERT INTO "
                               "activity_events(id,worker_id,worker_run_id,event_"
                               "type,message,metadata_json,created_at) "
                               "VALUES(?1,?2,?3,'run_resumed','The waiting step "
                               "finished and this run continued.',?4,?5)"));
    std::string metadata = json::to_text(
        nlohmann::json{{"resumedAt", now}, {"scheduledResumeAt", wait.resume_at}, {"stepRunId", wait.step_run_id}});
    TRY(insert.bind_all(store::new_id("event"), wait.worker_id, run_id, metadata, now));
    return insert.run();
}

// Stops at the largest value instead of overflowing: 1000 gives 16000, while a time within 15000
// of the maximum gives the maximum.
std::int64_t fifteen_seconds_after(std::int64_t now) {
    constexpr std::int64_t k_retry = 15'000;
    return now > std::numeric_limits<std::int64_t>::max() - k_retry ? std::numeric_limits<std::int64_t>::max()
                                                                    : now + k_retry;
}

// Drives a committed resume on: in place, or through a reopened browser; a
// browser that does not open puts the run back to waiting for the next tick.
void drive_resumed_run(const platform::shell::AppHandle& app, std::string_view run_id, const DueWait& wait,
                       bool in_place, std::int64_t now, const WaitingRunServices& services) {
    // Errors from here on are logged and not returned, because the resume is already committed and
    // the caller has nothing to roll back.
    auto connection = store::open_database();
    if (!connection) {
        services.log(run_line(run_id, connection.error()));
        return;
    }
    auto unfinished = run_has_unfinished_steps(*connection, run_id);
    if (!unfinished) {
        services.log(run_line(run_id, unfinished.error()));
        return;
    }
    // A run with no steps left needs no page, so it goes straight to advance_run even when its
    // pane is closed.
    if (*unfinished && !in_place) {
        // There are three answers: true means the browser was opened and this function leaves the
        // run to it, false means the saved profile is gone, and an error means the opening failed
        // and may work later. Only the error puts the run back to waiting.
        auto opened = services.reopen_browser(app, wait.runtime_id, wait.worker_id);
        if (opened && *opened)
            return;
        if (opened) {
            services.log(run_line(run_id, "The saved website session for this waiting run no longer exists"));
            return;
        }
        std::string reason = "Could not reopen the saved website session yet: ";
        reason.append(opened.error());
        // now is passed as completed_at because resume_in_transaction stamped the step with it;
        // any other value would make rearm_run_wait find no match. If the rearming itself fails,
        // its error replaces the opening error in the log.
        if (auto rearmed =
                rearm_run_wait(*connection, run_id, wait.runtime_id, wait.step_run_id, now, fifteen_seconds_after(now));
            !rearmed)
            reason = rearmed.error();
        services.log(run_line(run_id, reason));
        return;
    }
    if (auto advanced = services.advance_run(app, wait.runtime_id, run_id); !advanced)
        services.log(run_line(run_id, advanced.error()));
}

// A run that the resumption failed settles its task call when it is a called child.
Result<> settle_failed_run(const platform::shell::AppHandle& app, Result<bool> failed, std::string_view run_id) {
    // An error is passed on, and false means that this call failed no run, so there is no child
    // call to settle. The failure must be committed first, which both callers' sources of true
    // have done.
    if (TRY(std::move(failed)))
        TRY(settle_task_call_child_run(app, run_id));
    return {};
}

// The page showing the run learns of the failure through the run's state, sent for its
// binding `runtime_id`.
void fail_and_log(const platform::shell::AppHandle& app, store::Database& connection, std::string_view run_id,
                  std::string_view runtime_id, std::int64_t now, std::string_view message,
                  const WaitingRunServices& services) {
    // The failure is written and settled before the state is sent, so the page is not told of an
    // end that the store does not hold. When either step fails, no state is sent and that error is
    // logged in place of the message.
    auto settled = settle_failed_run(app, fail_waiting_run_on_resume(connection, run_id, now, message), run_id);
    if (settled && app.valid())
        emit_focused_run_state(app, runtime_id, run_id);
    services.log(run_line(run_id, settled ? message : settled.error()));
}

// A waiting run whose page actions were made on a page that ended with its process is not
// resumed on the page shown again: the rule of gone pages fails it. Answers whether it did.
// Read first, so that a wait with nothing lost takes no write lock.
Result<bool> fail_wait_on_gone_page(store::Database& connection, std::string_view run_id, std::int64_t now) {
    // The same carrier check serves the first look and the decision inside the transaction.
    store::CarrierCheck carriers(connection, store::RepairTime::later);
    const auto on_page = TRY(run_records::read_actions_on_current_page(connection, run_id));
    if (judge_page_actions(on_page, gone_carriers(carriers)).lost.empty())
        return false;
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    // The earlier look held no write lock, so the rule is applied afresh here. If it fails
    // nothing, the transaction ends without a commit.
    if (!TRY(fail_run_on_gone_page(connection, run_id, now, carriers)))
        return false;
    TRY(transaction.commit());
    return true;
}

// Answers whether the run reached its "run_resumed" event.
bool resume_one_run(const platform::shell::AppHandle& app, std::string_view run_id, std::int64_t now,
                    const WaitingRunServices& services) {
    // Each run gets its own connection, apart from the one used to list the due runs. An error in
    // the reads before the resume transaction is logged and leaves the run waiting and due, so a
    // later tick tries it again.
    auto connection = store::open_database();
    if (!connection) {
        services.log(run_line(run_id, connection.error()));
        return false;
    }
    auto wait = find_due_wait_of_run(*connection, run_id, now);
    if (!wait) {
        services.log(run_line(run_id, wait.error()));
        return false;
    }
    // The run was due when listed but has no clean wait now. If another writer has meanwhile moved
    // it on, fail_waiting_run_on_resume answers false and nothing is settled.
    if (!*wait) {
        if (auto settled =
                settle_failed_run(app, fail_waiting_run_on_resume(*connection, run_id, now, k_no_single_wait), run_id);
            !settled)
            services.log(run_line(run_id, settled.error()));
        return false;
    }
    // This check must precede the resume: once the step is completed, the run would continue on a
    // page that lacks the actions made before.
    auto gone = fail_wait_on_gone_page(*connection, run_id, now);
    // An error and a true answer both end the attempt; settle_failed_run passes the first on to
    // the log and settles the child call for the second.
    if (!gone || *gone) {
        auto settled = settle_failed_run(app, std::move(gone), run_id);
        if (settled && app.valid())
            emit_focused_run_state(app, (*wait)->runtime_id, run_id);
        services.log(run_line(run_id, settled ? "its page actions were made on a page that has gone"
                                              : settled.error()));
        return false;
    }
    // A run that owns a local session needs no pane, so it goes on in place and the browser is not
    // asked.
    auto local = run_owns_execution_session(*connection, (*wait)->runtime_id, run_id);
    if (!local) {
        services.log(run_line(run_id, local.error()));
        return false;
    }
    bool in_place = *local;
    if (!in_place) {
        // Not knowing whether the pane is open, the run cannot be driven either way: it
        // stays due, for a later tick.
        auto open = services.browser_window_open(app, (*wait)->runtime_id);
        if (!open) {
            services.log(run_line(run_id, open.error()));
            return false;
        }
        in_place = *open;
    }
    auto resumed = resume_in_transaction(*connection, run_id, **wait, in_place, now, services);
    if (!resumed) {
        // Another connection held the store: nothing was written and the run, still due,
        // is resumed by a later tick rather than failed.
        if (resumed.error().is(ErrorKind::busy))
            services.log(run_line(run_id, resumed.error()));
        else
            fail_and_log(app, *connection, run_id, (*wait)->runtime_id, now, resumed.error(), services);
        return false;
    }
    // Another writer changed the wait between the first read and the transaction, so the run is
    // neither failed nor counted here.
    if (!*resumed)
        return false;
    // What happens in the drive does not reach this function: a run whose browser did not open,
    // and which was put back to waiting, still gets its event and is counted.
    drive_resumed_run(app, run_id, **wait, in_place, now, services);
    if (auto recorded = record_run_resumed(run_id, **wait, now); !recorded) {
        services.log(run_line(run_id, recorded.error()));
        return false;
    }
    return true;
}

}  // namespace

// The lambdas hold their own copies of log, so the services stay usable after the argument is
// gone.
WaitingRunServices program_waiting_run_services(std::function<void(std::string_view line)> log) {
    WaitingRunServices services;
    services.log = log;
    services.apply_authorized_answers = [log](store::Database& connection, std::int64_t now) {
        return apply_authorized_workflow_answers(connection, now, log);
    };
    services.question_step_output = [](store::Database& connection, std::string_view run_id,
                                       std::string_view step_run_id) -> Result<std::string> {
        return json::to_text(TRY(read_question_step_output(connection, run_id, step_run_id)));
    };
    services.browser_window_open = [](const platform::shell::AppHandle& app,
                                      std::string_view profile_id) -> Result<bool> {
        // Without an application no pane can be open; answering false instead of an error lets the
        // run take the path for a closed pane.
        if (!app.valid())
            return false;
        return browser::is_site_pane_open(app, profile_id);
    };
    services.reopen_browser = [](const platform::shell::AppHandle& app, std::string_view profile_id,
                                 std::string_view worker_id) -> Result<bool> {
        auto connection = TRY(store::open_database());
        auto profile = browser::take_browser_profile_by_id(TRY(browser::list_browser_profiles(connection)), profile_id);
        // A profile that is no longer listed answers false, not an error, because trying again in
        // fifteen seconds would not bring it back.
        if (!profile)
            return false;
        TRY(browser::open_focused_browser(app, *profile, std::string(worker_id), browser::PaneShowing::by_run));
        return true;
    };
    services.advance_run = [](const platform::shell::AppHandle& app, std::string_view runtime_id,
                              std::string_view run_id) -> Result<> {
        // drive_resumed_run only logs this error; the resume is already committed and the run
        // stays running in the store.
        if (!app.valid())
            return fail("The program is closing, so the resumed run goes on at its next start.");
        publish_focused_run_state(app, runtime_id, run_id);
        return {};
    };
    return services;
}

Result<std::int64_t> resume_waiting_runs(store::Database& connection, const platform::shell::AppHandle& app,
                                         std::int64_t now, const WaitingRunServices& services) {
    // The inner block ends the list's statement before the first run is resumed, so this
    // connection holds no open query while each run writes through its own.
    std::vector<std::string> due;
    {
        // Answers are applied before the due list is read, so a run they make due can be resumed
        // in the same tick. A failure here is logged and the plain waits still go on.
        if (auto applied = services.apply_authorized_answers(connection, now); !applied) {
            std::string line = "[tovik-scheduler] could not check authorized question answers: ";
            services.log(line.append(applied.error()));
        }
        // The longest due come first, at most 16 in a tick. With 20 due, the last 4 keep their
        // resume time and are found by a later tick.
        auto query =
            TRY(connection.prepare("SELECT id FROM worker_runs WHERE status='waiting' AND resume_at IS "
                                   "NOT NULL AND resume_at<=?1 ORDER BY "
                                   "resume_at,id LIMIT 16"));
        TRY(query.bind_all(now));
        due = TRY(store::list_rows(query, store::read_text_row));
    }
    std::int64_t resumed = 0;
    // One run's failure is logged inside resume_one_run and does not stop the runs after it.
    for (const auto& run_id : due)
        if (resume_one_run(app, run_id, now, services))
            ++resumed;
    return resumed;
}

}  // namespace tovik::runs
