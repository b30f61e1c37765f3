#include "runs/browser/browser_run_start.h"

#include <optional>

#include <nlohmann/json.hpp>

#include "browser/focused/picker_state.h"
#include "browser/focused/focused_browser.h"
#include "browser/pane/pane_operations.h"
#include "browser/pane/pane_use.h"
#include "browser/pane/run_browser.h"
#include "browser/profiles/profile_opening.h"
#include "json/parse.h"
#include "marketplace/run_authority.h"
#include "records/workers/step_type.h"
#include "runs/browser/worker_browser_session.h"
#include "runs/browser/browser_startup.h"
#include "runs/locations/execution_modes.h"
#include "runs/control/focused_run_state.h"
#include "runs/advance/live_run_advance.h"
#include "runs/local/local_run_start.h"
#include "runs/start/run_creation.h"
#include "runs/start/run_start_checks.h"
#include "runs/scheduler/scheduled_start.h"
#include "store/time_and_ids/clock.h"
#include "store/sqlite/connection.h"
#include "store/time_and_ids/ids.h"
#include "store/sqlite/query.h"
#include "store/sqlite/transaction.h"
#include "workers/definition/live_run_guard.h"
#include "workers/readiness/run_step_checks.h"
#include "workers/readiness/starting_action.h"
#include "workers/definition/worker_queries.h"

namespace tovik::runs {

namespace {

constexpr const char* k_changed_before_start =
    "The workflow or its browser session changed before the run started. Review the task and try again.";

// The enabled "open_page" step with the highest position below `position`, the later in
// the list on a tie.
const records::WorkerStep* last_open_page_before(const std::vector<records::WorkerStep>& steps,
                                                 std::int64_t position) {
    const records::WorkerStep* found = nullptr;
    for (const records::WorkerStep& step : steps)
        if (step.is_enabled && step.step_type == records::step_types::open_page && step.position < position &&
            (!found || step.position >= found->position))
            found = &step;
    return found;
}

// Whether the first step the run carries out opens a page of its own: its pane then starts
// blank and the run starts at once, so that the website is asked for that page once.
bool opens_its_own_first_page(const std::vector<records::WorkerStep>& selected) {
    const records::WorkerStep* first = nullptr;
    for (const records::WorkerStep& step : selected)
        if (step.is_enabled && (!first || step.position < first->position))
            first = &step;
    return first != nullptr && first->step_type == records::step_types::open_page;
}

struct BoundRun {
    std::string run_id;
    records::BrowserProfile profile;
};

// Everything the run is made of, in one immediate transaction, with the profile's pickers
// kept from opening from the look at them until the commit.
Result<BoundRun> create_browser_run(store::Database& connection, const LiveRunRequest& request,
                                    const records::Worker& worker, const std::vector<records::WorkerStep>& steps,
                                    const std::vector<records::WorkerStep>& selected,
                                    const workers::VerifiedRunPlan& plan, const DraftingStarts& drafting,
                                    std::string_view control_state) {
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    // The caller verified the plan and chose the selection on this connection just before,
    // so this start guards only that the worker's plan version, its profile and its steps
    // are still the ones read, and that the worker and its profile are free. The
    // browser-free start is handed only the plan version id, so it verifies the plan and
    // selects the steps again instead; each start keeps its own sentence and order of
    // refusals.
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
    if (!assigned || assigned->plan_version_id != plan.plan_version_id ||
        assigned->profile_id != worker.browser_profile_id ||
        !same_steps(TRY(workers::load_worker_steps(connection, request.worker_id)), steps))
        return fail(k_changed_before_start);
    TRY(workers::ensure_worker_free_to_run(connection, request.worker_id, worker.browser_profile_id));
    records::BrowserProfile profile = TRY(load_assigned_browser_session(connection, request.worker_id));
    auto picker_block = TRY(browser::block_picker_opening(profile.id, browser::OpenPicker::refused));
    std::int64_t now = store::now_ms();
    TRY(check_scheduled_run_still_due(connection, request.worker_id, request.trigger_type, request.scheduled_for,
                                      now));
    auto authority = TRY(marketplace::load_worker_marketplace_authority(connection, request.worker_id));

    std::string run_id = store::new_id("run");
    const BrowserRunBinding binding{.profile = profile, .control_state = control_state, .drafting = drafting};
    const RunCreation creation{.request = request,
                               .plan = plan,
                               .selected = selected,
                               .authority = authority,
                               .run_id = run_id,
                               .now = now,
                               .browser = binding};
    TRY(create_run(connection, creation));
    // The run shows this profile's browser, where the person may sign in again after an
    // earlier sign-out cleared the session; it no longer reads as needing a sign-in.
    TRY(browser::mark_cleared_profile_in_use(connection, profile.id));
    TRY(transaction.commit());
    return BoundRun{std::move(run_id), std::move(profile)};
}

}  // namespace

Result<> start_browser_run(store::Database& connection, const platform::shell::AppHandle& app,
                           const LiveRunRequest& request, const records::Worker& worker,
                           const std::vector<records::WorkerStep>& steps, std::vector<records::WorkerStep> selected,
                           const workers::VerifiedRunPlan& plan) {
    // Before the run, its profile or the task's status is written.
    TRY(browser::require_pane_host(app));
    for (const records::WorkerStep& step : selected) {
        if (step.step_type != records::step_types::create_items)
            continue;
        auto settings = json::parse_json_or_empty_object(TRY(run_step_settings(step, request)));
        if (auto missing = workers::check_user_items_provided(step.step_type, settings))
            return fail(*missing);
    }
    if (!is_isolated_test_mode(request.execution_mode))
        TRY(workers::check_task_starting_action(steps, worker.browser_profile_id ? workers::CallTaskStart::allowed
                                                                                 : workers::CallTaskStart::refused));
    const DraftingStarts drafting = TRY(check_drafting_before_start(connection, request, selected));
    // From the look at the pane until the run stands in the store (and its panes are shown),
    // nothing else says that the run relies on the pane it found: the mark keeps an idle
    // closing that read the store before the run off it.
    std::optional<browser::PaneUse> relying_on_pane;
    bool pane_open = false;
    if (worker.browser_profile_id) {
        relying_on_pane.emplace(*worker.browser_profile_id);
        pane_open = TRY(browser::is_site_pane_open(app, *worker.browser_profile_id));
    }
    if (is_isolated_test_mode(request.execution_mode) && request.test_position && *request.test_position > 0 &&
        !pane_open) {
        // A step tested on its own needs the page its task would have opened before it.
        if (const records::WorkerStep* opener = last_open_page_before(steps, *request.test_position))
            selected.insert(selected.begin(), *opener);
    }
    // A run whose first step opens its page does not wait for the pane's starting page.
    const bool opens_first_page = !pane_open && opens_its_own_first_page(selected);
    const bool starts_at_once = pane_open || opens_first_page;
    BoundRun bound = TRY(create_browser_run(connection, request, worker, steps, selected, plan, drafting,
                                            starts_at_once ? "running" : "waiting_for_page"));

    // A run the person started shows its browser as they asked; any other (a schedule's, a
    // campaign's) brings it up over whatever the person is doing.
    const browser::PaneShowing showing =
        request.trigger_type == "manual" ? browser::PaneShowing::by_person : browser::PaneShowing::by_run;
    if (auto opened = browser::open_focused_browser(
            app, bound.profile, request.worker_id, showing,
            opens_first_page ? browser::NewPaneStart::blank : browser::NewPaneStart::starting_page);
        !opened) {
        // A program closing under the start leaves the run to the next start's recovery.
        if (opened.error().is(ErrorKind::closing))
            return fail(opened.error());
        auto failing = store::open_database();
        if (!failing)
            return fail(failing.error());
        auto failed = fail_run_at_browser_startup(*failing, bound.profile.id, bound.run_id, opened.error());
        if (!failed)
            return fail(failed.error());
        if (*failed)
            emit_focused_run_state(app, bound.profile.id, bound.run_id);
        return fail(opened.error());
    }
    // The run stands in the store now, so an idle closing sees it: the mark goes before the
    // run is driven, whose own end closes the panes.
    relying_on_pane.reset();
    arm_browser_startup_watchdog(app, bound.profile.id, bound.run_id);
    if (starts_at_once)
        TRY(advance_live_run(app, bound.profile.id, bound.run_id));
    else
        emit_focused_run_state(app, bound.profile.id, bound.run_id);
    return {};
}

}  // namespace tovik::runs
