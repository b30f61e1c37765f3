#include "app/command_registry.h"

#include "agents/commands.h"
#include "ai/commands.h"
#include "ai/execution/commands.h"
#include "app/ai_execution_services.h"
#include "ai/inspector_commands.h"
#include "app/browser_services.h"
#include "app/preference_commands.h"
#include "app/store_commands.h"
#include "app/workspace_window.h"
#include "browser/commands.h"
#include "campaigns/campaign_tick.h"
#include "campaigns/commands.h"
#include "campaigns/marketing_campaign_programs.h"
#include "clarifications/commands.h"
#include "app/creative_services.h"
#include "creative/commands.h"
#include "data_safety/commands.h"
#include "grounding/commands.h"
#include "grounding/drafting_services.h"
#include "grounding/proposals/commands.h"
#include "ipc/diagnostic_commands.h"
#include "items/commands.h"
#include "jobs/application_attempts.h"
#include "jobs/document_commands.h"
#include "jobs/queue_commands.h"
#include "marketing/commands.h"
#include "marketing/campaigns/campaign_policies.h"
#include "marketing/content_commands.h"
#include "marketing/publication/publication_jobs.h"
#include "marketing/runs/workflow_run.h"
#include "marketplace/commands.h"
#include "marketplace/creator/commands.h"
#include "marketplace/hosted/commands.h"
#include "marketplace/journal/commands.h"
#include "marketplace/moderation/commands.h"
#include "marketplace/publishing_commands.h"
#include "questions/commands.h"
#include "questions/missing_information_detector_run.h"
#include "runs/browser/browser_run_control.h"
#include "runs/calls/callable_commands.h"
#include "runs/commands.h"
#include "runs/calls/task_call_run_view.h"
#include "runs/scheduler/scheduler_tick.h"
#include "runs/start/marketing_workflow_start.h"
#include "runs/browser/worker_browser.h"
#include "runs/jobs/guided_apply.h"
#include "step_config/commands.h"
#include "steps/commands.h"
#include "steps/plan_step_types.h"
#include "store/sqlite/database.h"
#include "upgrade/upgrade_list.h"
#include "workers/commands.h"
#include "workspace/commands.h"

namespace tovik::app {

const ipc::CommandTable& command_table() {
    static const ipc::CommandTable table = [] {
        // The browser's page reports and scopes consult the upper areas through these, so
        // they are in place before any command can run, whichever program runs them.
        browser::install_live_run_services(browser_services());
        grounding::install_drafting_services(ai_execution_services());
        ipc::CommandTable commands;
        register_preference_commands(commands);
        register_workspace_window_commands(commands);
        register_store_commands(commands);
        agents::register_commands(commands);
        ai::register_commands(commands);
        ai::execution::register_execution_commands(commands, ai_execution_services());
        ai::register_inspector_commands(commands, inspector_replay_services());
        browser::register_commands(commands);
        campaigns::register_commands(commands, ai_execution_services());
        // The scheduler's campaign pass plans due slots and starts their task runs; it lives
        // with the campaign programs, above the scheduler's own area.
        // Without an application (the program is closing) nothing could carry a run.
        runs::install_campaign_pass([](const platform::shell::AppHandle& app, std::int64_t now) -> Result<std::int64_t> {
            if (!app.valid())
                return 0;
            return campaigns::run_campaign_tick(app, now, campaigns::program_campaign_run_starter());
        });
        clarifications::register_commands(commands);
        creative::register_commands(commands, creative_services());
        data_safety::register_commands(commands);
        grounding::register_commands(commands, ai_execution_services());
        grounding::proposals::register_commands(commands, ai_execution_services());
        ipc::register_diagnostic_commands(commands);
        items::register_commands(commands);
        jobs::register_queue_commands(commands);
        // An approved document moves its job on to guided apply through the one attempt writer.
        jobs::register_document_commands(
            commands, ai_execution_services(),
            [](store::Database& connection, std::string_view worker_id, std::string_view run_id,
               std::string_view policy, std::string_view result_id) -> Result<> {
                TRY(jobs::create_job_application_attempt(connection, worker_id, run_id, policy, result_id));
                return {};
            });
        marketing::register_commands(commands, ai_execution_services());
        marketing::register_content_commands(commands);
        // A marketing campaign's program follows its policies as soon as they are saved; the
        // programs live with the campaigns, above the marketing area.
        marketing::install_campaign_policies_saved(
            [](store::Database& connection, std::string_view worker_id) -> Result<> {
                return campaigns::mirror_worker_marketing_campaign_programs(connection, worker_id);
            });
        // The scheduler's publication pass settles due publication jobs; it lives with the
        // marketing records, above the scheduler's own area.
        runs::install_publication_pass([](const platform::shell::AppHandle&, std::int64_t) {
            return marketing::run_publication_tick();
        });
        // Starts of a Marketing workflow task (the user's run, scheduled and campaign starts)
        // run one staged preparation of the marketing runs, above the run engine's area.
        runs::install_marketing_workflow_start([](const runs::LiveRunRequest& request) {
            return marketing::runs::run_handed_off_marketing_start(request, *ai_execution_services());
        });
        marketplace::register_commands(commands);
        marketplace::hosted::register_commands(commands);
        marketplace::creator::register_commands(commands);
        marketplace::journal::register_commands(commands);
        marketplace::moderation::register_commands(commands);
        marketplace::register_publishing_commands(commands);
        questions::register_commands(commands);
        questions::register_detector_commands(commands, ai_execution_services());
        runs::register_commands(commands);
        runs::register_browser_run_control_commands(commands);
        runs::register_worker_browser_commands(commands);
        runs::register_guided_apply_commands(commands);
        runs::register_task_call_run_commands(commands);
        runs::register_callable_commands(commands);
        steps::register_commands(commands);
        step_config::register_commands(commands, [](std::string_view step_type, std::string_view capability_id) {
            for (const auto& type : steps::list_plan_step_types())
                if (type.display_type == step_type && type.capability_id == capability_id)
                    return true;
            return false;
        });
        workers::register_commands(commands);
        workspace::register_commands(commands, upgrade::migrate_database_once);
        return commands;
    }();
    return table;
}

}  // namespace tovik::app
