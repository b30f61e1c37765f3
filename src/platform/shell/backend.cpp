#include "platform/shell/backend.h"

namespace tovik::platform::shell {

std::string command_not_found_text(std::string_view command) {
    std::string text = "Command ";
    text += command;
    text += " not found";
    return text;
}

void ShellBackend::route_call(InvokeCall& call) {
    if (m_router) {
        m_router(call);
        return;
    }
    call.responder.reject_with_text(command_not_found_text(call.command));
}

}  // namespace tovik::platform::shell
