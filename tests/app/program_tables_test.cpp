// The program's own tables as start-up builds them: every command name keeps the
// dispatcher's rules and is added once, and no step type has two runners. A mistake in either
// stops the start; here it names the table entry at fault.

#include <gtest/gtest.h>

#include "app/command_registry.h"
#include "app/program_services.h"
#include "runs/step_runners.h"

namespace tovik::app {
namespace {

TEST(ProgramTables, TheCommandTableAndTheStepRunnersKeepTheirRules) {
    const ProgramServices& services = start_program_services();
    auto commands = command_table(services).check();
    EXPECT_TRUE(commands) << commands.error();
    ASSERT_TRUE(services.step_runners);
    auto runners = services.step_runners->check();
    EXPECT_TRUE(runners) << runners.error();
}

}  // namespace
}  // namespace tovik::app
