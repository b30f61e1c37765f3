// The services the program builds at start-up, as main and every tool that runs commands get
// them: the step runners they install must carry out every step type that the step table
// gives to this device, or a browser-free run would fail such a step as not runnable.

#include <gtest/gtest.h>

#include "app/program_services.h"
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

TEST(ProgramServices, TheRunEngineUsesTheStartUpRunners) {
    const ProgramServices& services = start_program_services();
    EXPECT_EQ(runs::installed_step_runners(), services.step_runners);
}

}  // namespace
}  // namespace tovik::app
