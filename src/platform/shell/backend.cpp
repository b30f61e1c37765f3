#include "platform/shell/backend.h"

#include <new>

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

// Every page call passes here on the main thread, often from a C callback that no
// exception may cross: a call whose routing runs out of memory (in the gate, or handing
// the call to a thread) answers the sentence instead.
void ShellBackend::route_call(InvokeCall& call) {
    try {
        if (m_router) {
            m_router(call);
            return;
        }
        reject_command_not_found(call);
    } catch (const std::bad_alloc&) {
        call.responder.reject_for_want_of_memory();
    }
}

}  // namespace tovik::platform::shell
