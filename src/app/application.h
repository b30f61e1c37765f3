#pragma once
// Builds the application the way every start does: the shell backend given, the plugins
// in their order, the setup step and the origin gate as the invoke handler.

#include <memory>

#include "platform/shell/application.h"
#include "platform/shell/backend.h"

namespace tovik::ipc {
class CommandTable;
}

namespace tovik::app {

struct ProgramServices;

struct ApplicationParts {
    std::unique_ptr<platform::shell::ShellBackend> backend;
    std::unique_ptr<platform::shell::LinkOpener> link_opener;
    std::unique_ptr<platform::shell::Clipboard> clipboard;
};

// The invoke handler of every start: the shell's own commands are decided by the window
// capabilities, the program's commands by the origin gate and then `commands`. Main thread.
bool handle_page_call(platform::shell::InvokeCall& call, const ipc::CommandTable& commands);

// Pages' calls reach the command table built with `services` (start_program_services: built
// before the application, they outlive it). `setup` is installed as the setup step when given.
// Fails with the shell's text, or with the sentence of a mistake in the command table or the
// step runners (the program's own fault, found before any window opens).
Result<platform::shell::Application> build_application(ApplicationParts parts, const ProgramServices& services,
                                                       platform::shell::SetupStep setup);

}  // namespace tovik::app
