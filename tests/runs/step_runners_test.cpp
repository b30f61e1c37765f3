// The registry of step runners: a type given a second runner keeps its first, and the
// registry reports the mistake, which the program's start checks.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "runs/step_runners.h"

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

}  // namespace
}  // namespace tovik::runs
