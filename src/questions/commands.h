#pragma once
// The commands of stored questions that change no run beyond pausing it:
// list_information_requests, request_worker_information and dismiss_information_request.

namespace tovik::ipc {
class CommandTable;
}

namespace tovik::questions {

// Adds the commands (synchronous: they run on the blocking pool in call order). Main thread, once.
void register_commands(ipc::CommandTable& table);

}  // namespace tovik::questions
