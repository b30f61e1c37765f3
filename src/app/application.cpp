#include "app/application.h"

#include "app/command_registry.h"
#include "app/outside_links.h"
#include "app/program_services.h"
#include "app/window_capabilities.h"
#include "ipc/origin_gate.h"
#include "platform/shell/link_opener.h"
#include "runs/step_runners.h"

namespace tovik::app {

bool handle_page_call(platform::shell::InvokeCall& call, const ipc::CommandTable& commands) {
    // Of the shell's own commands only the link opener's is carried (events and dragging go
    // through the program's commands), so any other granted one is answered as not found.
    if (is_shell_command(call.command)) {
        if (!shell_command_allowed(call.command, call.webview_label, call.page_url)) {
            call.responder.reject_with_text(shell_command_refusal(call.command));
            return true;
        }
        if (call.command != platform::shell::k_open_link_command)
            return false;
        answer_open_link_call(call);
        return true;
    }
    return ipc::check_command_origin(call, commands);
}

Result<platform::shell::Application> build_application(ApplicationParts parts, const ProgramServices& services,
                                                       platform::shell::SetupStep setup) {
    // The program's own tables are checked before any window or command: a mistake in one is
    // the program's fault and stops the start with its sentence.
    TRY(command_table(services).check());
    if (services.step_runners)
        TRY(services.step_runners->check());
    platform::shell::ApplicationBuilder builder(std::move(parts.backend));
    builder.key_value_store(std::make_unique<platform::shell::KeyValueStorePlugin>())
        .link_opener(std::move(parts.link_opener))
        .clipboard(std::move(parts.clipboard))
        .invoke_handler([&services](platform::shell::InvokeCall& call) {
            return handle_page_call(call, command_table(services));
        });
    if (setup)
        builder.setup(std::move(setup));
    return builder.build();
}

}  // namespace tovik::app
