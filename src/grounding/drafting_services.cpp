/*
 * Keeps one process-wide slot of shared execution services: installing fills it, and a reader gets
 * its own shared pointer, or null while nothing is installed.
 */
#include "grounding/drafting_services.h"

#include "support/installed.h"

namespace tovik::grounding {

namespace {

support::Installed<std::shared_ptr<const ai::execution::AiExecutionServices>> g_services;

}  // namespace

void install_drafting_services(std::shared_ptr<const ai::execution::AiExecutionServices> services) {
    g_services.install(std::move(services));
}

std::shared_ptr<const ai::execution::AiExecutionServices> drafting_services() { return g_services.get(); }

}  // namespace tovik::grounding
