#include "app/application.h"

#include "app/command_registry.h"
#include "ipc/origin_gate.h"

namespace tovik::app {

Result<platform::shell::Application> build_application(ApplicationParts parts,
                                                       platform::shell::SetupStep setup) {
    platform::shell::ApplicationBuilder builder(std::move(parts.backend));
    builder.key_value_store(std::make_unique<platform::shell::KeyValueStorePlugin>())
        .link_opener(std::move(parts.link_opener))
        .clipboard(std::move(parts.clipboard))
        .invoke_handler([](platform::shell::InvokeCall& call) {
            return ipc::check_command_origin(call, command_table());
        });
    if (setup)
        builder.setup(std::move(setup));
    return builder.build();
}

}  // namespace tovik::app
