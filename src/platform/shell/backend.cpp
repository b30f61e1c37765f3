#include "platform/shell/backend.h"

namespace tovik::platform::shell {

std::string command_not_found_text(std::string_view command) {
    std::string text = "Command ";
    text += command;
    text += " not found";
    return text;
}

void reject_command_not_found(InvokeCall& call) {
    call.responder.reject_with_text(command_not_found_text(call.command));
}

void ShellBackend::route_call(InvokeCall& call) {
    if (m_router) {
        m_router(call);
        return;
    }
    reject_command_not_found(call);
}

}  // namespace tovik::platform::shell
