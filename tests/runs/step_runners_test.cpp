// The registry of step runners: a type given a second runner keeps its first, and the
// registry reports the mistake, which the program's start checks; and the engine's runners
// are exactly the types the step type table says run in this process.

#include <string>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "runs/advance/live_step_executor.h"
#include "runs/step_runners.h"
#include "steps/step_type_table.h"
#include "steps/vocabulary.h"

namespace tovik::runs {
namespace {

StepRunner runner_that_does_nothing() {
    return [](store::Database&, const platform::shell::AppHandle&, const StepAttemptIdentity&, const AdmittedStep&,
              const nlohmann::json&) -> Result<> { return {}; };
}

TEST(StepRunners, ASecondRunnerOfOneTypeIsReportedAndTheFirstStays) {
    StepRunners runners;
    runners.add(records::step_types::wait_until, runner_that_does_nothing(), WebsiteScopeCheck::none);
    runners.add(records::step_types::condition, runner_that_does_nothing());
    EXPECT_TRUE(runners.check());

    runners.add(records::step_types::wait_until, runner_that_does_nothing(), WebsiteScopeCheck::before_running);
    runners.add(records::step_types::condition, runner_that_does_nothing());
    auto checked = runners.check();
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(), "The step type `wait_until` is given a second runner.");
    const RegisteredStepRunner* found = runners.find("wait_until");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->scope_check, WebsiteScopeCheck::none);
}

// A type the table says runs in this process but has no runner would be handed to a pane
// that cannot carry it; a type with a runner that the table says runs in the pane would be
// counted a browser step although it never needs the page.
TEST(StepRunners, TheEngineRunsInProcessExactlyTheTypesTheTableSaysAndHandsEveryOtherToThePane) {
    StepRunners runners;
    register_run_engine_step_runners(runners);
    ASSERT_TRUE(runners.check());
    size_t in_process = 0;
    for (const steps::StepTypeRow& row : steps::step_type_rows()) {
        const std::string id(row.type.id());
        SCOPED_TRACE(id);
        if (!steps::is_supported_step_type(id)) {
            EXPECT_EQ(runners.find(id), nullptr) << "a plan step type runs through its worker steps";
            continue;
        }
        if (runners.find(id)) {
            ++in_process;
            EXPECT_EQ(row.executor, steps::StepExecutor::local);
            EXPECT_TRUE(steps::runs_in_process(id));
        } else {
            EXPECT_TRUE(steps::runs_in_pane(id));
        }
    }
    EXPECT_GT(in_process, 0u);
}

}  // namespace
}  // namespace tovik::runs
