#pragma once
// The services that the areas lend each other, built once per process at start-up and handed
// to the command table and to the scheduler alike, so a background tick and a command see the
// same passes and services whichever of them comes first.

#include <memory>

#include "ai/inspector_export_replay.h"
#include "creative/commands.h"
#include "runs/scheduler/scheduler_tick.h"
#include "runs/step_runners.h"

namespace tovik::ai::execution {
struct AiExecutionServices;
}

namespace tovik::app {

struct ProgramServices {
    std::shared_ptr<const ai::execution::AiExecutionServices> ai_execution;
    ai::InspectorReplayServices inspector_replay;
    creative::CreativeServices creative;
    // The scheduler's passes with the publication and campaign passes of the areas above it.
    runs::SchedulerPasses scheduler_passes;
    // The runner of every step type that a run carries out in process, registered by the areas
    // that carry them out and installed as the run engine's.
    std::shared_ptr<const runs::StepRunners> step_runners;
};

// The first call builds the services and puts in place the calls that lower areas take from
// the areas above them: the run engine's step runners, the browser's live run services, the AI services of drafts prepared
// inside runs, the campaign programs that follow a marketing campaign's saved policies, the
// campaign occurrence that follows the end of its run and the staged start of a Marketing
// workflow task. Every later call answers the same services,
// which live until the process ends. Call it in `main` and in every tool that runs commands,
// before the scheduler starts and before the first command. Any thread.
const ProgramServices& start_program_services();

}  // namespace tovik::app
