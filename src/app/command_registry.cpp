/*
 * Builds the one table through which pages' calls reach the program's commands. Each area adds its
 * own commands to it, and those that need shared services receive them from the program's service
 * set. Where an area needs a decision or an action from another area, a function is handed in
 * here, so the two areas stay unaware of each other. The table is built on the first request and
 * is read-only afterwards.
 */
#include "app/command_registry.h"

#include "agents/commands.h"
#include "ai/commands.h"
#include "ai/execution/commands.h"
#include "ai/inspector_commands.h"
#include "app/preference_commands.h"
#include "app/program_services.h"
#include "app/store_commands.h"
#include "app/workspace_window.h"
#include "browser/commands.h"
#include "campaigns/commands.h"
#include "clarifications/commands.h"
#include "creative/commands.h"
#include "data_safety/commands.h"
#include "grounding/commands.h"
#include "grounding/proposals/commands.h"
#include "ipc/diagnostic_commands.h"
#include "items/commands.h"
#include "jobs/application_attempts.h"
#include "jobs/document_commands.h"
#include "jobs/queue_commands.h"
#include "marketing/commands.h"
#include "marketing/content_commands.h"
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

// The first call decides which services the commands get: the table is a static built once, so a
// later call with another set returns the same table and ignores its argument. build_application
// makes a call before it creates any window and runs check() on the result, so a mistake in the
// table stops the start.
const ipc::CommandTable& command_table(const ProgramServices& services) {
    // The initializer runs exactly once even if several threads arrive together; the others wait
    // for it. Capturing by reference is enough for this outer lambda, because it is called at once
    // and not kept.
    static const ipc::CommandTable table = [&services] {
        ipc::CommandTable commands;
        register_preference_commands(commands);
        register_workspace_window_commands(commands);
        register_store_commands(commands);
        agents::register_commands(commands);
        ai::register_commands(commands);
        // The AI service set goes to several areas below as well, so their AI work uses the same
        // routes, checks and spending limits as the commands registered here.
        ai::execution::register_execution_commands(commands, services.ai_execution);
        // The inspector gets the replay functions instead of the AI service set itself.
        ai::register_inspector_commands(commands, services.inspector_replay);
        browser::register_commands(commands);
        campaigns::register_commands(commands, services.ai_execution);
        clarifications::register_commands(commands);
        creative::register_commands(commands, services.creative);
        data_safety::register_commands(commands);
        grounding::register_commands(commands, services.ai_execution);
        grounding::proposals::register_commands(commands, services.ai_execution);
        ipc::register_diagnostic_commands(commands);
        items::register_commands(commands);
        jobs::register_queue_commands(commands);
        // An approved document moves its job on to guided apply through the one attempt writer.
        jobs::register_document_commands(
            commands, services.ai_execution,
            [](store::Database& connection, std::string_view worker_id, std::string_view run_id,
               std::string_view policy, std::string_view result_id) -> Result<> {
                // Only success or failure matters to the document commands: TRY passes an error
                // on, and the value of a successful call is dropped in favour of an empty result.
                TRY(jobs::create_job_application_attempt(connection, worker_id, run_id, policy, result_id));
                return {};
            });
        marketing::register_commands(commands, services.ai_execution);
        marketing::register_content_commands(commands);
        marketplace::register_commands(commands);
        marketplace::hosted::register_commands(commands);
        marketplace::creator::register_commands(commands);
        marketplace::journal::register_commands(commands);
        marketplace::moderation::register_commands(commands);
        marketplace::register_publishing_commands(commands);
        questions::register_commands(commands);
        questions::register_detector_commands(commands, services.ai_execution);
        runs::register_commands(commands, services.scheduler_passes);
        runs::register_browser_run_control_commands(commands);
        runs::register_worker_browser_commands(commands);
        runs::register_guided_apply_commands(commands);
        runs::register_task_call_run_commands(commands);
        runs::register_callable_commands(commands);
        steps::register_commands(commands);
        // Tells the step configuration whether a step type and a capability belong together,
        // without making it depend on the steps area. The list is read at each call, not when the
        // table is built.
        step_config::register_commands(commands, [](std::string_view step_type, std::string_view capability_id) {
            // Both values must match in the same entry. With entries (A, x) and (B, y), the pair A
            // and y is refused although each value occurs in the list. An unknown type or an empty
            // list also gives false.
            for (const auto& type : steps::list_plan_step_types())
                if (type.display_type == step_type && type.capability_id == capability_id)
                    return true;
            return false;
        });
        workers::register_commands(commands);
        // The migration is passed as a function and does not run here; building the table leaves
        // it to the workspace commands to call it.
        workspace::register_commands(commands, upgrade::migrate_database_once);
        return commands;
    }();
    // The reference stays valid until the program's static objects are destroyed, so callers may
    // keep it and need no copy.
    return table;
}

}  // namespace tovik::app
