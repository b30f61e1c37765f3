/*
 * Checks a request for a browser run, writes the run and everything recorded with it in one
 * transaction, and opens the browser once that transaction has committed. The caller's worker,
 * steps and plan may be out of date by then, so create_browser_run reads the stored values again
 * inside the transaction and refuses on a difference. Because the run is already committed when
 * the browser opens, an opening failure is recorded on the run instead of rolled back. Whether the
 * site's pane was open beforehand decides both the control state that is stored and whether the
 * run advances at once.
 */
#include "runs/browser_run_start.h"

#include <set>

#include <nlohmann/json.hpp>

#include "browser/picker_state.h"
#include "browser/focused_browser.h"
#include "browser/run_browser.h"
#include "json/parse.h"
#include "marketplace/run_authority.h"
#include "records/step_type.h"
#include "runs/worker_browser_session.h"
#include "runs/browser_startup.h"
#include "runs/campaign_run_columns.h"
#include "runs/execution_modes.h"
#include "runs/focused_run_state.h"
#include "runs/live_run_advance.h"
#include "runs/local_run_start.h"
#include "runs/plan_decisions.h"
#include "runs/reusable_task_contract.h"
#include "runs/run_schedule_resume.h"
#include "runs/run_start_checks.h"
#include "runs/scheduled_start.h"
#include "store/activity.h"
#include "store/clock.h"
#include "store/connection.h"
#include "store/ids.h"
#include "store/query.h"
#include "store/transaction.h"
#include "workers/live_run_guard.h"
#include "workers/run_step_checks.h"
#include "workers/starting_action.h"
#include "workers/worker_queries.h"

namespace tovik::runs {

namespace {

// Covers each mismatch between what the caller loaded and what the transaction reads: the worker
// is gone, or its plan version, profile or steps differ.
constexpr const char* k_changed_before_start =
    "The workflow or its browser session changed before the run started. Review the task and try again.";

// The enabled "open_page" step with the highest position below `position`, the later in
// the list on a tie.
const records::WorkerStep* last_open_page_before(const std::vector<records::WorkerStep>& steps,
                                                 std::int64_t position) {
    // The result points into `steps`, so it holds only while that vector is unchanged; it is null
    // when no step qualifies.
    const records::WorkerStep* found = nullptr;
    // With enabled open_page steps at positions 1, 3 and 5 and `position` 4, the scan takes 1,
    // replaces it with 3, and rejects 5 because the bound is strict.
    for (const records::WorkerStep& step : steps)
        if (step.is_enabled && step.step_type == records::step_types::open_page && step.position < position &&
            (!found || step.position >= found->position))
            found = &step;
    return found;
}

std::string started_message(const LiveRunRequest& request) {
    // The mode is asked before the trigger, so a step test reads as a test whatever triggered it.
    if (is_isolated_test_mode(request.execution_mode))
        return "Live step test started.";
    return request.trigger_type == "scheduled" ? "Scheduled live run started." : "Live browser run started.";
}

// What the steps after the commit need. The profile is carried here because it may have been
// created in the transaction, in which case the caller's worker record does not name it.
struct BoundRun {
    std::string run_id;
    records::BrowserProfile profile;
};

// Everything the run is made of, in one immediate transaction under the picker lock.
Result<BoundRun> create_browser_run(store::Database& connection, const LiveRunRequest& request,
                                    const records::Worker& worker, const std::vector<records::WorkerStep>& steps,
                                    const std::vector<records::WorkerStep>& selected,
                                    const workers::VerifiedRunPlan& plan, const DraftingStarts& drafting,
                                    std::string_view control_state) {
    // Taken before the transaction and, as locals are destroyed in reverse order, released after
    // it has ended. The picker check below therefore still holds at the commit.
    auto picker = TRY(browser::lock_element_picker_state());
    // An immediate transaction takes SQLite's write lock at the start, so no other connection can
    // change the worker or its steps between the checks below and the commit.
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    struct Assigned {
        std::optional<std::string> plan_version_id;
        std::optional<std::string> profile_id;
    };
    auto assigned = TRY(store::query_row(
        connection, "SELECT active_plan_version_id,browser_profile_id FROM workers WHERE id=?1",
        [](const store::Row& row) -> Result<Assigned> {
            return Assigned{TRY(row.optional_text(0)), TRY(row.optional_text(1))};
        },
        request.worker_id));
    // This comparison has to come before load_assigned_browser_session, which may bind a new
    // profile to the worker. An absent profile matches only an absent one, so a worker that gained
    // a browser since it was loaded is refused.
    if (!assigned || assigned->plan_version_id != plan.plan_version_id ||
        assigned->profile_id != worker.browser_profile_id ||
        !same_steps(TRY(workers::load_worker_steps(connection, request.worker_id)), steps))
        return fail(k_changed_before_start);
    TRY(workers::ensure_worker_free_to_run(connection, request.worker_id, worker.browser_profile_id));
    // May create and bind a profile. That happens inside this transaction, so a refusal further
    // down does not leave a new profile behind.
    records::BrowserProfile profile = TRY(load_assigned_browser_session(connection, request.worker_id));
    TRY(picker.state().ensure_no_active_page_picker(profile.id));
    // One reading of the clock serves the due check, the run's start and creation times, the
    // worker's last run and the browser state, so they agree exactly.
    std::int64_t now = store::now_ms();
    TRY(check_scheduled_run_still_due(connection, request.worker_id, request.trigger_type, request.scheduled_for,
                                      now));
    auto authority = TRY(marketplace::load_worker_marketplace_authority(connection, request.worker_id));

    std::string run_id = store::new_id("run");
    // The row is stored as running although the browser is not open yet; start_browser_run settles
    // it if the opening fails. Later writes in this function refer to its id, so it goes in first.
    TRY(store::execute(connection,
                       "INSERT INTO worker_runs(id,worker_id,status,started_at,trigger_type,execution_mode,"
                       "scheduled_for,plan_version_id,created_at,campaign_occurrence_id,campaign_assignment_id,"
                       "campaign_input_json,campaign_preserved_next_run_at) "
                       "VALUES(?1,?2,'running',?3,?4,?5,?6,?7,?3,?8,?9,?10,?11)",
                       run_id, request.worker_id, now, request.trigger_type, request.execution_mode,
                       request.scheduled_for, plan.plan_version_id, campaign_occurrence_id(request),
                       campaign_assignment_id(request), campaign_input_json(request),
                       campaign_preserved_next_run_at(request)));
    // `drafting` was worked out before the transaction began, so it is checked again here, now
    // with the run's id. A refusal ends the function before the commit.
    TRY(recheck_drafting_for_run(connection, request.worker_id, run_id, drafting));
    TRY(save_run_schedule_resume_state(connection, run_id));
    std::set<std::string> selected_ids;
    for (const records::WorkerStep& step : selected)
        selected_ids.insert(step.id);
    // Null when the verified run has no plan; both the decisions and the task contracts below are
    // given that null.
    const records::ResponsibilityPlanDefinition* definition = plan.plan ? &*plan.plan : nullptr;
    bool isolated = is_isolated_test_mode(request.execution_mode);
    TRY(record_plan_decisions(connection, run_id, plan.plan_version_id, definition, selected_ids,
                              isolated ? RunRange::selected : RunRange::full));
    // `selected` may begin with an open_page step that start_browser_run put in front of a tested
    // step. It gets a step row like the others, and its id is among those passed to the plan
    // decisions.
    for (const records::WorkerStep& step : selected) {
        std::string settings = TRY(run_step_settings(step, request));
        // Stays empty for a step that the plan does not map to one of its own.
        std::optional<std::string> plan_step_id;
        if (auto found = plan.plan_step_ids.find(step.id); found != plan.plan_step_ids.end())
            plan_step_id = found->second;
        auto contract = TRY(build_reusable_task_contract(connection, definition, plan_step_id));
        TRY(insert_step_run(connection, run_id, step, plan_step_id, settings, contract));
    }
    TRY(marketplace::freeze_run_marketplace_authority(connection, run_id, authority));
    TRY(store::execute(connection, "UPDATE worker_runs SET runtime_kind='browser' WHERE id=?1", run_id));
    // A step test leaves the worker's status and last run time as they were.
    if (!isolated)
        TRY(store::execute(connection, "UPDATE workers SET status='running',last_run_at=?2,updated_at=?2 WHERE id=?1",
                           request.worker_id, now));
    // A page the profile already shows is kept, unless it is not a web page or a challenge.
    TRY(store::execute(
        connection,
        "INSERT INTO browser_runtime_state(profile_id,worker_id,run_id,current_url,control_state,updated_at) "
        "VALUES(?1,?2,?3,?4,?5,?6) ON CONFLICT(profile_id) DO UPDATE SET worker_id=excluded.worker_id,"
        "run_id=excluded.run_id,control_state=excluded.control_state,updated_at=excluded.updated_at,"
        "current_url=CASE WHEN (substr(browser_runtime_state.current_url,1,7)='http://' OR "
        "substr(browser_runtime_state.current_url,1,8)='https://') AND "
        "instr(browser_runtime_state.current_url,'recaptcha')=0 THEN browser_runtime_state.current_url "
        "ELSE excluded.current_url END",
        profile.id, request.worker_id, run_id, profile.start_url, control_state, now));
    TRY(store::record_activity(connection, request.worker_id, run_id,
                               isolated ? "step_test_started" : "worker_started", started_message(request),
                               {{"executionMode", request.execution_mode}, {"triggerType", request.trigger_type}}));
    // Reached only when every write above succeeded. The browser must not be opened earlier, since
    // the code that handles an opening failure uses its own connection and could not see an
    // uncommitted run.
    TRY(transaction.commit());
    return BoundRun{std::move(run_id), std::move(profile)};
}

}  // namespace

// `selected` is taken by value because a step may be added to it, while `steps` must stay as the
// caller loaded it for the comparison with the stored steps. A failure before create_browser_run
// returns leaves no run; a later one leaves a committed run.
Result<> start_browser_run(store::Database& connection, const platform::shell::AppHandle& app,
                           const LiveRunRequest& request, const records::Worker& worker,
                           const std::vector<records::WorkerStep>& steps, std::vector<records::WorkerStep> selected,
                           const workers::VerifiedRunPlan& plan) {
    for (const records::WorkerStep& step : selected) {
        if (step.step_type != records::step_types::create_items)
            continue;
        // The same call fills the step row later, so the items checked here are those the run will
        // be given.
        auto settings = json::parse_json_or_empty_object(TRY(run_step_settings(step, request)));
        if (auto missing = workers::check_user_items_provided(step.step_type, settings))
            return fail(*missing);
    }
    // A step test may begin anywhere, so this rule is for whole runs. A task may start with a call
    // only when the worker already has a profile, since a new profile takes its address from an
    // open_page step.
    if (!is_isolated_test_mode(request.execution_mode))
        TRY(workers::check_task_starting_action(steps, worker.browser_profile_id ? workers::CallTaskStart::allowed
                                                                                 : workers::CallTaskStart::refused));
    const DraftingStarts drafting = TRY(check_drafting_before_start(connection, request, selected));
    // A worker without a profile cannot have a pane for it, so false stands without asking.
    bool pane_open = false;
    if (worker.browser_profile_id)
        pane_open = TRY(browser::is_site_pane_open(app, *worker.browser_profile_id));
    // An open pane already shows a page, so no opener is added then. The opener is copied from
    // `steps`, a separate vector, so inserting into `selected` does not disturb the pointer.
    if (is_isolated_test_mode(request.execution_mode) && request.test_position && *request.test_position > 0 &&
        !pane_open) {
        // A step tested on its own needs the page its task would have opened before it.
        if (const records::WorkerStep* opener = last_open_page_before(steps, *request.test_position))
            selected.insert(selected.begin(), *opener);
    }
    BoundRun bound = TRY(create_browser_run(connection, request, worker, steps, selected, plan, drafting,
                                            pane_open ? "running" : "waiting_for_page"));

    // The run is committed at this point and would stay running if the error were merely returned.
    if (auto opened = browser::open_focused_browser(app, bound.profile, request.worker_id); !opened) {
        // A store error on this path is returned in place of the browser's error.
        auto failing = store::open_database();
        if (!failing)
            return fail(failing.error());
        auto failed = fail_run_at_browser_startup(*failing, bound.profile.id, bound.run_id, opened.error());
        if (!failed)
            return fail(failed.error());
        // The state is sent out only when the call reports true; the browser's error is returned
        // either way.
        if (*failed)
            emit_focused_run_state(app, bound.profile.id, bound.run_id);
        return fail(opened.error());
    }
    // Armed only once the browser has opened, and before the run advances, so it is in place even
    // if advancing fails.
    arm_browser_startup_watchdog(app, bound.profile.id, bound.run_id);
    // With the pane open there is no page to wait for. Otherwise the run stays in waiting_for_page
    // and only its state is announced.
    if (pane_open)
        TRY(advance_live_run(app, bound.profile.id, bound.run_id));
    else
        emit_focused_run_state(app, bound.profile.id, bound.run_id);
    return {};
}

}  // namespace tovik::runs
