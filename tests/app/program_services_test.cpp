// The services the program builds at start-up, as main and every tool that runs commands get
// them (the desktop program, tovik-invoke and page-test-host each call start_program_services
// before they build their application; tovik-mcp runs no command of the table and links none
// of the areas that take services): the step runners they install must carry out every step
// type that the step table gives to this device, or a browser-free run would fail such a step
// as not runnable, and every service one area lends another must be in place, since a missing
// one refuses the work that needs it.

#include <gtest/gtest.h>

#include "ai/execution/coordinator.h"
#include "app/program_services.h"
#include "browser/live_run_services.h"
#include "grounding/drafting_services.h"
#include "marketing/campaigns/campaign_policies.h"
#include "run_records/run_end_observer.h"
#include "runs/start/marketing_workflow_start.h"
#include "runs/step_runners.h"
#include "steps/step_type_table.h"

namespace tovik::app {
namespace {

TEST(ProgramServices, EveryStepTypeExecutedOnThisDeviceHasARunner) {
    const ProgramServices& services = start_program_services();
    ASSERT_TRUE(services.step_runners);
    for (const steps::StepTypeRow& row : steps::step_type_rows()) {
        if (row.executor != steps::StepExecutor::local)
            continue;
        SCOPED_TRACE(row.type.id());
        const runs::RegisteredStepRunner* runner = services.step_runners->find(row.type.id());
        ASSERT_NE(runner, nullptr) << "no runner is registered for the local step type " << row.type.id();
        EXPECT_TRUE(runner->run);
    }
}

TEST(ProgramServices, EveryServiceTheAreasLendEachOtherIsInstalled) {
    const ProgramServices& services = start_program_services();
    ASSERT_TRUE(services.ai_execution);
    const ai::execution::AiExecutionServices& ai = *services.ai_execution;
    const std::shared_ptr<const browser::LiveRunServices> browser = browser::live_run_services();
    struct Row {
        const char* name;
        bool present;
    } rows[] = {
        {"the task-call reader of a run's websites", bool(browser->child_call_authority)},
        {"the signed-release reader of a run's websites", bool(browser->signed_release_authority)},
        {"the acceptance of a page's step report", bool(browser->accept_live_step_response)},
        {"the run's continuation after a page load", bool(browser->resume_run_after_page_load)},
        {"the step that follows a page that moved by itself", bool(browser->follow_step_to_moved_page)},
        {"the open task call of a run", bool(browser->has_open_task_call)},
        {"the announcement of a run's state to its browser controls", bool(browser->announce_run_state)},
        {"the AI services of drafts made inside runs", grounding::drafting_services() == services.ai_execution},
        {"the AI route of a step", bool(ai.resolve_step_route)},
        {"the missing-information detector's own answer", bool(ai.deterministic_detector)},
        {"the grounding checks of a seller message", bool(ai.grounding_checks.message_draft)},
        {"the grounded stand-in for a failed answer", bool(ai.grounded_fallback)},
        {"the combined media spending limits", bool(ai.media_limits)},
        {"the prompt test of the marketing skills", bool(ai.marketing_prompt_test)},
        {"the replay of an AI request", bool(services.inspector_replay.run_ai_execution)},
        {"the replay of a missing-information request", bool(services.inspector_replay.run_missing_information_detector)},
        {"the marketing run a creative review settles", bool(services.creative.refresh_marketing_run)},
        {"the address check of a website image import", bool(services.creative.public_image_fetch.check_address)},
        {"the download of a website image import", bool(services.creative.public_image_fetch.get)},
        {"the scheduler's resume of waiting runs", bool(services.scheduler_passes.resume_waiting_runs)},
        {"the scheduler's start of due runs", bool(services.scheduler_passes.start_run)},
        {"the scheduler's publication pass", bool(services.scheduler_passes.publication_pass)},
        {"the scheduler's campaign pass", bool(services.scheduler_passes.campaign_pass)},
        {"the scheduler's log", bool(services.scheduler_passes.log)},
        {"the campaign programs that follow saved marketing choices",
         bool(marketing::installed_campaign_policies_saved())},
        {"the staged start of a Marketing workflow task", bool(runs::installed_marketing_workflow_start())},
        {"the campaign occurrence that follows its run's end", bool(run_records::installed_run_end_observer())},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(row.present);
    }
}

TEST(ProgramServices, TheRunEngineUsesTheStartUpRunners) {
    const ProgramServices& services = start_program_services();
    EXPECT_EQ(runs::installed_step_runners(), services.step_runners);
}

}  // namespace
}  // namespace tovik::app
