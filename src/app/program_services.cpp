#include "app/program_services.h"

#include "app/ai_execution_services.h"
#include "app/browser_services.h"
#include "app/creative_services.h"
#include "app/ended_process_repairs.h"
#include "browser/live_run_services.h"
#include "campaigns/campaign_tick.h"
#include "campaigns/ended_run_sync.h"
#include "campaigns/marketing_campaign_programs.h"
#include "grounding/drafting_services.h"
#include "marketing/campaigns/campaign_policies.h"
#include "marketing/publication/publication_jobs.h"
#include "marketing/runs/workflow_run.h"
#include "run_records/run_end_observer.h"
#include "runs/advance/live_step_executor.h"
#include "runs/start/marketing_workflow_start.h"

namespace tovik::app {

namespace {

ProgramServices build_program_services() {
    ProgramServices services;
    services.ai_execution = make_ai_execution_services();
    services.inspector_replay = inspector_replay_services(services.ai_execution);
    services.creative = creative_services();
    // The publication pass settles due handoffs and publication jobs; it lives with the
    // marketing records, above the scheduler's own area.
    auto publication_pass = [](const platform::shell::AppHandle&, std::int64_t) {
        return marketing::run_publication_tick();
    };
    // The campaign pass plans due slots and starts their task runs; it lives with the
    // campaign programs, above the scheduler's own area. Without an application (the
    // program is closing) nothing could carry a run.
    auto campaign_pass = [](const platform::shell::AppHandle& app, std::int64_t now) -> Result<std::int64_t> {
        if (!app.valid())
            return 0;
        return campaigns::run_campaign_tick(app, now, campaigns::program_campaign_run_starter());
    };
    services.scheduler_passes = runs::program_scheduler_passes(publication_pass, campaign_pass);
    // Every tick also repairs the work that a process which has since ended left unfinished
    // (a tovik-invoke killed beside the program, say), which the area of runs cannot do
    // alone: marketing runs and campaign claims live in areas above it.
    services.scheduler_passes.repair_pass = [](const platform::shell::AppHandle&, std::int64_t) {
        return repair_work_of_ended_processes();
    };

    // Each area that carries out a step type registers its runner here; an area above the run
    // engine adds its own beside them rather than being named by the engine.
    auto step_runners = std::make_shared<runs::StepRunners>();
    runs::register_run_engine_step_runners(*step_runners);
    services.step_runners = step_runners;
    runs::install_step_runners(services.step_runners);

    // The browser's page reports and scopes consult the upper areas through these.
    browser::install_live_run_services(browser_services());
    grounding::install_drafting_services(services.ai_execution);
    // A marketing campaign's program follows its policies as soon as they are saved; the
    // programs live with the campaigns, above the marketing area.
    marketing::install_campaign_policies_saved([](store::Database& connection, std::string_view worker_id) -> Result<> {
        return campaigns::mirror_worker_marketing_campaign_programs(connection, worker_id);
    });
    // A run's end brings the campaign occurrence it serves up to date at once, not at the next
    // campaign pass; the occurrences live with the campaigns, above the run records.
    run_records::install_run_end_observer(campaigns::sync_occurrence_of_ended_run);
    // Starts of a Marketing workflow task (the user's run, scheduled and campaign starts)
    // run one staged preparation of the marketing runs, above the run engine's area.
    runs::install_marketing_workflow_start([ai_execution = services.ai_execution](const runs::LiveRunRequest& request) {
        return marketing::runs::run_handed_off_marketing_start(request, *ai_execution);
    });
    return services;
}

}  // namespace

const ProgramServices& start_program_services() {
    static const ProgramServices services = build_program_services();
    return services;
}

}  // namespace tovik::app
