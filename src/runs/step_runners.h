#pragma once
// The step runners: for each step type that the run engine carries out itself, the function
// that executes an admitted attempt of it. The code that carries out a type registers its
// runner; the program's start-up fills one registry with every area's runners and installs
// it before the scheduler or any command, and the engine looks the admitted step's type up in
// it. A type without a runner is a website step, handed to the run's pane.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "records/workers/step_type.h"
#include "support/result.h"

namespace tovik::platform::shell {
class AppHandle;
}
namespace tovik::store {
class Database;
}

namespace tovik::runs {

struct AdmittedStep;
struct StepAttemptIdentity;

// Carries out `step`, the attempt `attempt` of the run, on `connection` (the admitting pass's)
// with the step's parsed `settings`. Answers the attempt's failure text, which the engine hands
// to the failure choice, or success once the step completed (and the run was asked to continue)
// or waits. Called on the advancing thread; `app.valid()` holds.
using StepRunner = std::function<Result<>(store::Database& connection, const platform::shell::AppHandle& app,
                                          const StepAttemptIdentity& attempt, const AdmittedStep& step,
                                          const nlohmann::json& settings)>;

// Whether the engine checks the step run's website scope before the runner: every step is
// checked but those that reach no website through the run's own pane (a task call's child
// checks its own scope, the job queue reads saved results only).
enum class WebsiteScopeCheck { before_running, none };

struct RegisteredStepRunner {
    records::StepType type;
    StepRunner run;
    WebsiteScopeCheck scope_check = WebsiteScopeCheck::before_running;
};

// One runner per step type, registered at start-up and read-only afterwards.
class StepRunners {
public:
    // Registers the runner of `type`. A second runner of one type is a mistake of the
    // program's own: the first stays in force and check() answers the mistake.
    void add(records::StepType type, StepRunner run,
             WebsiteScopeCheck scope_check = WebsiteScopeCheck::before_running);

    // Success when no type was given two runners; else the sentence of the first such type.
    Result<> check() const;

    // The runner of the type whose id equals `step_type` exactly, or nullptr. The pointer lives
    // as long as the registry.
    const RegisteredStepRunner* find(std::string_view step_type) const;

private:
    std::vector<RegisteredStepRunner> m_runners;
    std::optional<std::string> m_first_mistake;
};

// Sets the registry of every later step execution. Called once at start-up, before the
// scheduler thread starts and before any command runs; tests that drive the engine install
// their own. Any thread.
void install_step_runners(std::shared_ptr<const StepRunners> runners);

// The registry in force (never null; an empty one until installed). The caller keeps its copy
// alive while it runs a step through it. Any thread.
std::shared_ptr<const StepRunners> installed_step_runners();

}  // namespace tovik::runs
