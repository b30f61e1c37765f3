/*
 * Keeps the runners in a list searched from the front and publishes one finished registry through
 * a process-wide slot; readers share ownership of it, so it outlives a later install while they
 * hold it.
 */
#include "runs/step_runners.h"

#include <utility>

#include "support/installed.h"

namespace tovik::runs {

namespace {

// No runner at all until the program installs its own; nothing is made before main.
support::Installed<std::shared_ptr<const StepRunners>> g_runners;

}  // namespace

void StepRunners::add(records::StepType type, StepRunner run, WebsiteScopeCheck scope_check) {
    if (find(type.id())) {
        // Later duplicates leave the first sentence in place, so check() names the earliest
        // conflict.
        if (!m_first_mistake)
            m_first_mistake = "The step type `" + std::string(type.id()) + "` is given a second runner.";
        return;
    }
    m_runners.push_back(RegisteredStepRunner{type, std::move(run), scope_check});
}

Result<> StepRunners::check() const {
    return fail_with(m_first_mistake);
}

const RegisteredStepRunner* StepRunners::find(std::string_view step_type) const {
    for (const RegisteredStepRunner& runner : m_runners)
        if (runner.type == step_type)
            return &runner;
    return nullptr;
}

void install_step_runners(std::shared_ptr<const StepRunners> runners) {
    // A null argument installs an empty registry, in which every lookup answers nullptr.
    g_runners.install(runners ? std::move(runners) : std::make_shared<const StepRunners>());
}

std::shared_ptr<const StepRunners> installed_step_runners() {
    std::shared_ptr<const StepRunners> runners = g_runners.get();
    return runners ? runners : std::make_shared<const StepRunners>();
}

}  // namespace tovik::runs
