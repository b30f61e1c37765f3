#include "grounding/drafting_services.h"

#include <mutex>

namespace tovik::grounding {

namespace {

std::mutex services_mutex;
std::shared_ptr<const ai::execution::AiExecutionServices> installed_services;  // GUARDED_BY(services_mutex)

}  // namespace

void install_drafting_services(std::shared_ptr<const ai::execution::AiExecutionServices> services) {
    std::lock_guard lock(services_mutex);
    installed_services = std::move(services);
}

std::shared_ptr<const ai::execution::AiExecutionServices> drafting_services() {
    std::lock_guard lock(services_mutex);
    return installed_services;
}

}  // namespace tovik::grounding
