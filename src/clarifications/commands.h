#pragma once
// The commands that close questions and continue the work that waited for them:
// answer_information_request, retry_information_request, skip_information_request and
// cancel_information_request.

namespace tovik::ipc {
class CommandTable;
}

namespace tovik::clarifications {

// Adds the commands (synchronous: they run on the blocking pool in call order). Main thread, once.
void register_commands(ipc::CommandTable& table);

}  // namespace tovik::clarifications
