#pragma once
// The AI commands: provider connections (list, save, remove, test), stage cancellation and the
// inspector list of recorded requests.

namespace tovik::ipc {
class CommandTable;
}

namespace tovik::ai {

void register_commands(ipc::CommandTable& table);

}  // namespace tovik::ai
