#include "runs/start/run_creation.h"

#include <optional>
#include <set>

#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "marketplace/run_authority.h"
#include "run_records/run_writes.h"
#include "run_records/step_run_writes.h"
#include "run_records/worker_status.h"
#include "runs/advance/run_end_notes.h"
#include "runs/start/campaign_run_columns.h"
#include "runs/locations/execution_modes.h"
#include "runs/local/local_run_start.h"
#include "runs/start/plan_decisions.h"
#include "runs/start/reusable_task_contract.h"
#include "runs/scheduler/run_schedule_resume.h"
#include "store/app_tables/activity.h"
#include "store/sqlite/connection.h"
#include "store/time_and_ids/ids.h"
#include "store/sqlite/query.h"
#include "workers/plans/plan_node_capabilities.h"
#include "workers/readiness/run_step_checks.h"

namespace tovik::runs {

namespace {

// A browser-free run executes its steps in process as soon as it commits, so each step's
// settings, as the run takes them, must be ones that executor accepts. A browser run's
// create_items steps were checked for their items before its transaction began, and its
// website steps are judged by the pane's executor when they run.
Result<> check_local_step_settings(const records::WorkerStep& step, const std::string& settings) {
    auto parsed = json::parse(settings);
    if (!parsed)
        return fail("The local action settings are unreadable.");
    TRY(workers::validate_run_step_settings(step.step_type, *parsed));
    if (auto missing = workers::check_user_items_provided(step.step_type, *parsed))
        return fail(*missing);
    return {};
}

Result<> insert_step_run(store::Database& connection, const std::string& run_id, const records::WorkerStep& step,
                         const std::optional<std::string>& plan_step_id, const std::string& settings,
                         const std::optional<std::string>& contract) {
    TRY(run_records::insert_queued_step_run(connection, store::new_id("step_run"), run_id, step.id, step.position,
                                            plan_step_id, step.step_type, step.label, settings, contract));
    return {};
}

// A page the profile already shows is kept, unless it is not a web page or a challenge.
Result<> bind_browser_state(store::Database& connection, const RunCreation& creation,
                            const BrowserRunBinding& browser) {
    return store::execute(
        connection,
        "INSERT INTO browser_runtime_state(profile_id,worker_id,run_id,current_url,control_state,updated_at) "
        "VALUES(?1,?2,?3,?4,?5,?6) ON CONFLICT(profile_id) DO UPDATE SET worker_id=excluded.worker_id,"
        "run_id=excluded.run_id,control_state=excluded.control_state,updated_at=excluded.updated_at,"
        "current_url=CASE WHEN (substr(browser_runtime_state.current_url,1,7)='http://' OR "
        "substr(browser_runtime_state.current_url,1,8)='https://') AND "
        "instr(browser_runtime_state.current_url,'recaptcha')=0 THEN browser_runtime_state.current_url "
        "ELSE excluded.current_url END",
        browser.profile.id, creation.request.worker_id, creation.run_id, browser.profile.start_url,
        browser.control_state, creation.now);
}

std::string browser_started_message(const LiveRunRequest& request) {
    if (is_isolated_test_mode(request.execution_mode))
        return "Live step test started.";
    return request.trigger_type == "scheduled" ? "Scheduled live run started." : "Live browser run started.";
}

Result<> record_started(store::Database& connection, const RunCreation& creation) {
    const LiveRunRequest& request = creation.request;
    std::string_view event = is_isolated_test_mode(request.execution_mode) ? "step_test_started" : "worker_started";
    if (creation.browser)
        return store::record_activity(
            connection, request.worker_id, creation.run_id, event, browser_started_message(request),
            {{"executionMode", request.execution_mode}, {"triggerType", request.trigger_type}});
    return store::record_activity(connection, request.worker_id, creation.run_id, event,
                                  "Started processing without opening a browser.",
                                  {{"runtimeKind", "local"},
                                   {"executionMode", request.execution_mode},
                                   {"triggerType", request.trigger_type}});
}

}  // namespace

Result<std::optional<std::string>> create_run(store::Database& connection, const RunCreation& creation) {
    const LiveRunRequest& request = creation.request;
    const workers::VerifiedRunPlan& plan = creation.plan;
    const std::string& run_id = creation.run_id;
    // Named before the run is written, so that memory which stays short from the run's
    // commit on still finds room to leave the run's end for a later repair.
    keep_run_end_note_room(TRY(store::database_file_path()).parent_path(), run_id);
    TRY(run_records::insert_run(connection, run_id, request.worker_id, creation.now, request.trigger_type,
                                request.execution_mode, request.scheduled_for, plan.plan_version_id,
                                campaign_occurrence_id(request), campaign_assignment_id(request),
                                campaign_input_json(request), campaign_preserved_next_run_at(request)));
    // The drafting accounts and seller-message setups are checked against the run itself,
    // so this needs the run row. A browser-free run has no drafting step: none of those
    // types runs without a browser.
    if (creation.browser)
        TRY(recheck_drafting_for_run(connection, request.worker_id, run_id, creation.browser->drafting));
    TRY(save_run_schedule_resume_state(connection, run_id));
    std::set<std::string> selected_ids;
    for (const records::WorkerStep& step : creation.selected)
        selected_ids.insert(step.id);
    const records::ResponsibilityPlanDefinition* definition = plan.plan ? &*plan.plan : nullptr;
    bool isolated = is_isolated_test_mode(request.execution_mode);
    TRY(record_plan_decisions(connection, run_id, plan.plan_version_id, definition, selected_ids,
                              isolated ? RunRange::selected : RunRange::full));
    // Each step run's contract is looked up through an index of the plan, and the plan's
    // calls resolved once, so that a run's start costs the same for each of its steps
    // however many the plan has.
    PlanStepContracts contracts(definition);
    for (const records::WorkerStep& step : creation.selected) {
        std::string settings = TRY(run_step_settings(step, request));
        if (!creation.browser)
            TRY(check_local_step_settings(step, settings));
        std::optional<std::string> plan_step_id;
        if (auto found = plan.plan_step_ids.find(step.id); found != plan.plan_step_ids.end())
            plan_step_id = found->second;
        auto contract = TRY(contracts.of(connection, plan_step_id));
        TRY(insert_step_run(connection, run_id, step, plan_step_id, settings, contract));
    }
    TRY(marketplace::freeze_run_marketplace_authority(connection, run_id, creation.authority));
    std::optional<std::string> runtime_id;
    if (creation.browser)
        TRY(run_records::mark_run_browser_driven(connection, run_id));
    else
        // Each step run's settings were checked above as they were written.
        runtime_id = TRY(admit_local_execution(connection, run_id, creation.now, StepSettings::checked_by_caller));
    if (!isolated)
        TRY(run_records::mark_worker_started(connection, request.worker_id, creation.now));
    if (creation.browser)
        TRY(bind_browser_state(connection, creation, *creation.browser));
    TRY(record_started(connection, creation));
    return runtime_id;
}

}  // namespace tovik::runs
