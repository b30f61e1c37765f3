/*
 * Turns named commands into calls on the run engine. A handler reads its arguments by key, hands
 * them to one engine function and wraps the result as an answer; an argument that cannot be read
 * ends it through TRY before the engine function is called. Results leave either as a JSON value
 * or as written text, and commands with nothing to report answer null. register_commands ties the
 * names to the handlers and decides how each is executed.
 */
#include "runs/commands.h"

#include <nlohmann/json.hpp>

#include "ipc/command_args.h"
#include "ipc/command_table.h"
#include "browser/profiles/profile_labels.h"
#include "records/runs/browser_inputs.h"
#include "records/runs/run_views.h"
#include "records/engine/json_forms.h"
#include "records/workers/plan_version.h"
#include "runs/start/deterministic_run.h"
#include "runs/scheduler/scheduler_tick.h"
#include "store/time_and_ids/clock.h"
#include "runs/locations/execution_locations.h"
#include "runs/start/live_run_start.h"
#include "runs/browser/live_step_report.h"
#include "runs/local/local_run_control.h"
#include "runs/locations/plan_execution_requirements.h"
#include "runs/control/run_evidence.h"
#include "runs/recovery/source_read_retry.h"
#include "runs/recovery/target_repair.h"
#include "runs/recovery/target_repair_draft.h"
#include "runs/browser/website_action_approval.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "workers/saved_answer.h"

namespace tovik::runs {

namespace {

using Answer = platform::shell::AnswerBody;

// The answer is built as an nlohmann::json value, whose objects sort their keys by name; the
// handlers that use written_answer keep the declared order instead.
Result<platform::shell::AnswerBody> repair_picked_step_command(const ipc::CommandArgs& args,
                                                               const ipc::CommandContext& context) {
    auto input = TRY(args.required<records::RepairPickedStepInput>("input"));
    return nlohmann::json(TRY(repair_picked_step(context.app, input)));
}

// Registered under the name draft_successful_target_repair. The revision and plan version that the
// caller expects go along in the request, and nothing is compared here.
Result<platform::shell::AnswerBody> draft_target_repair_command(const ipc::CommandArgs& args,
                                                                const ipc::CommandContext&) {
    TargetRepairRequest request;
    request.worker_id = TRY(args.required<std::string>("workerId"));
    request.step_run_id = TRY(args.required<std::string>("stepRunId"));
    request.expected_revision = TRY(args.required<int64_t>("expectedRevision"));
    request.expected_plan_version_id = TRY(args.required<std::string>("expectedPlanVersionId"));
    return ipc::written_answer(TRY(draft_successful_target_repair(request)));
}

// The worker details, the run history and the evidence are answered in their written text
// form (keys in declared order).

Result<Answer> run_worker_command(const ipc::CommandArgs& args, const ipc::CommandContext&) {
    // This command and start_live_worker read the worker under the key "id"; the other handlers
    // that take a worker use "workerId".
    auto id = TRY(args.required<std::string>("id"));
    return run_worker(id);
}

// Takes the passes in place of the command arguments, so it does not fit the table directly; the
// lambda in register_commands supplies them. The clock is read once here, and that single time is
// given to the tick.
Result<nlohmann::json> run_scheduler_tick_command(const SchedulerPasses& passes, const ipc::CommandContext& context) {
    return nlohmann::json(TRY(run_scheduler_tick(context.app, store::now_ms(), passes)));
}

Result<Answer> control_local_run_command(const ipc::CommandArgs& args, const ipc::CommandContext& context) {
    auto run_id = TRY(args.required<std::string>("runId"));
    // The action is handed on as plain text. This handler does not check it against a list of
    // known actions.
    auto action = TRY(args.required<std::string>("action"));
    return ipc::written_answer(TRY(control_local_run(context.app, run_id, action)));
}

Result<Answer> list_worker_run_history_command(const ipc::CommandArgs& args, const ipc::CommandContext&) {
    auto worker_id = TRY(args.required<std::string>("workerId"));
    // May be left out; the history function then receives an empty optional.
    auto before = TRY(args.optional<std::string>("before"));
    return ipc::written_answer(TRY(list_worker_run_history(worker_id, before)));
}

Result<Answer> get_worker_run_evidence_command(const ipc::CommandArgs& args, const ipc::CommandContext&) {
    auto worker_id = TRY(args.required<std::string>("workerId"));
    auto run_id = TRY(args.required<std::string>("runId"));
    return ipc::written_answer(TRY(get_worker_run_evidence(worker_id, run_id)));
}

Result<Answer> list_universal_connections_command(const ipc::CommandArgs&, const ipc::CommandContext&) {
    return ipc::written_answer(TRY(list_universal_connections()));
}

Result<Answer> get_cloud_readiness_registry_command(const ipc::CommandArgs&, const ipc::CommandContext&) {
    // The only engine call here without TRY: the registry is returned directly and has no failure
    // to pass on.
    return ipc::written_answer(cloud_readiness_registry());
}

Result<Answer> get_plan_execution_requirements_command(const ipc::CommandArgs& args, const ipc::CommandContext&) {
    return ipc::written_answer(TRY(get_plan_execution_requirements(TRY(args.required<std::string>("workerId")))));
}

// The task's detail once its run has started: the run goes on whatever writing the answer
// finds, so running out of memory there must not answer that it did not start.
Result<Answer> answer_started_run(const platform::shell::AppHandle& app, const LiveRunRequest& request) {
    const records::WorkerDetail started = TRY(start_live_run(app, request));
    return workers::saved_answer(started);
}

// Sets only the worker. The mode, position, single-step and override fields that
// start_live_test_command fills keep their defaults, which makes this an ordinary run and not a
// test.
Result<Answer> start_live_worker_command(const ipc::CommandArgs& args, const ipc::CommandContext& context) {
    LiveRunRequest request;
    request.worker_id = TRY(args.required<std::string>("id"));
    return answer_started_run(context.app, request);
}

// Starts a test either of one step or from a step onward. The step id is turned into its position
// first, because the request carries a position and not an id.
Result<Answer> start_live_test_command(const ipc::CommandArgs& args, const ipc::CommandContext& context) {
    LiveRunRequest request;
    request.worker_id = TRY(args.required<std::string>("workerId"));
    auto step_id = TRY(args.required<std::string>("stepId"));
    bool from_here = TRY(args.required<bool>("fromHere"));
    auto override_json = TRY(args.optional<std::string>("configOverrideJson"));
    store::Database connection = TRY(store::open_database());
    // Matching on the worker as well means that a step of another worker is not found, even though
    // its id exists.
    auto position = TRY(store::query_row(
        connection, "SELECT position FROM worker_steps WHERE id=?1 AND worker_id=?2",
        [](const store::Row& row) { return row.integer(0); }, step_id, request.worker_id));
    if (!position)
        return fail("Step not found");
    // For a step at position 3, fromHere true gives test_from_here, position 3 and single_step
    // false; fromHere false gives test_step, position 3 and single_step true.
    request.execution_mode = from_here ? "test_from_here" : "test_step";
    request.test_position = *position;
    request.single_step = !from_here;
    // The override belongs to the one tested step. In a run from here onward a supplied override
    // is dropped without an error.
    if (!from_here)
        request.config_override = std::move(override_json);
    return answer_started_run(context.app, request);
}

Result<nlohmann::json> complete_live_step_command(const ipc::CommandArgs& args, const ipc::CommandContext& context) {
    auto report = TRY(args.required<records::LiveStepCompletion>("input"));
    auto page_left_at = TRY(args.optional<double>("pageLeftAt"));
    auto page_changed = TRY(args.optional<bool>("approvedPageChanged"));
    auto action_made = TRY(args.optional<bool>("actionMade"));
    // A missing approvedPageChanged counts as false and so as a page that stood. actionMade stays
    // optional, so the engine can tell "not reported" from "no". The webview label and page
    // address come from the context and not from the arguments, so a report does not name its own
    // sender.
    TRY(complete_live_step(context.app, context.webview_label, context.page_url, report, page_left_at,
                           page_changed.value_or(false) ? ApprovedPage::changed : ApprovedPage::stood, action_made));
    return nlohmann::json(nullptr);
}

Result<nlohmann::json> read_browser_action_review_command(const ipc::CommandArgs& args,
                                                          const ipc::CommandContext& context) {
    auto profile_id = TRY(args.required<std::string>("profileId"));
    auto run_id = TRY(args.required<std::string>("runId"));
    auto expected = TRY(args.required<records::BrowserActionApproval>("expected"));
    // Has to stay ahead of the read below: the review of a profile's run is given only to a caller
    // accepted for that profile. The profile id is an argument, so it is read first.
    TRY(browser::require_session_controls_caller(context.webview_label, context.page_url, profile_id));
    return nlohmann::json(TRY(read_browser_action_review(profile_id, run_id, expected)));
}

// Profile, worker, run, step run and attempt number travel together, so that the request names one
// particular attempt and not simply the latest one. The caller's label and page address are passed
// along for recover_source_read to use.
Result<nlohmann::json> recover_source_read_command(const ipc::CommandArgs& args, const ipc::CommandContext& context) {
    SourceReadRecovery recovery;
    recovery.profile_id = TRY(args.required<std::string>("profileId"));
    recovery.worker_id = TRY(args.required<std::string>("workerId"));
    recovery.run_id = TRY(args.required<std::string>("runId"));
    recovery.step_run_id = TRY(args.required<std::string>("stepRunId"));
    recovery.attempt = TRY(args.required<int64_t>("attempt"));
    recovery.action = TRY(args.required<std::string>("action"));
    TRY(recover_source_read(context.app, context.webview_label, context.page_url, recovery));
    return nlohmann::json(nullptr);
}

}  // namespace

// The names are what callers send, so renaming one breaks them even if the handler stays the same.
// Live starts, step reports, action reviews, source-read recovery and scheduler ticks are
// registered as asynchronous, the rest as synchronous.
void register_commands(ipc::CommandTable& table, SchedulerPasses scheduler_passes) {
    table.add("run_worker", ipc::Execution::synchronous, run_worker_command);
    table.add("repair_picked_step", ipc::Execution::synchronous, repair_picked_step_command);
    table.add("control_local_run", ipc::Execution::synchronous, control_local_run_command);
    table.add("start_live_worker", ipc::Execution::asynchronous, start_live_worker_command);
    table.add("start_live_test", ipc::Execution::asynchronous, start_live_test_command);
    table.add("complete_live_step", ipc::Execution::asynchronous, complete_live_step_command);
    table.add("read_browser_action_review", ipc::Execution::asynchronous, read_browser_action_review_command,
              ipc::StoreUse::reads);
    // The reads mark is part of the registration and is not derived from the handler. If a handler
    // marked this way starts to write, the mark has to go as well.
    table.add("list_worker_run_history", ipc::Execution::synchronous, list_worker_run_history_command,
              ipc::StoreUse::reads);
    table.add("get_worker_run_evidence", ipc::Execution::synchronous, get_worker_run_evidence_command,
              ipc::StoreUse::reads);
    table.add("list_universal_connections", ipc::Execution::synchronous, list_universal_connections_command);
    table.add("get_cloud_readiness_registry", ipc::Execution::synchronous, get_cloud_readiness_registry_command,
              ipc::StoreUse::reads);
    table.add("get_plan_execution_requirements", ipc::Execution::synchronous,
              get_plan_execution_requirements_command);
    table.add("draft_successful_target_repair", ipc::Execution::synchronous, draft_target_repair_command);
    // The passes are moved into the lambda, so they live as long as the table keeps it and serve
    // every tick. The call operator is const, which is why the handler takes them by const
    // reference. The command's own arguments are ignored.
    table.add("run_scheduler_tick", ipc::Execution::asynchronous,
              [passes = std::move(scheduler_passes)](const ipc::CommandArgs&, const ipc::CommandContext& context) {
                  return run_scheduler_tick_command(passes, context);
              });
    table.add("recover_source_read", ipc::Execution::asynchronous, recover_source_read_command);
}

}  // namespace tovik::runs
