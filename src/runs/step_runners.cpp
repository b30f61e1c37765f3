#include "runs/step_runners.h"

#include <mutex>
#include <utility>

namespace tovik::runs {

namespace {

std::mutex g_runners_mutex;
std::shared_ptr<const StepRunners> g_runners;  // guarded by g_runners_mutex

}  // namespace

void StepRunners::add(records::StepType type, StepRunner run, WebsiteScopeCheck scope_check) {
    if (find(type.id())) {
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
    std::lock_guard lock(g_runners_mutex);
    g_runners = std::move(runners);
}

std::shared_ptr<const StepRunners> installed_step_runners() {
    std::lock_guard lock(g_runners_mutex);
    if (!g_runners)
        g_runners = std::make_shared<const StepRunners>();
    return g_runners;
}

}  // namespace tovik::runs
