#pragma once
// The AI commands: provider connections (list, save, remove, test).

namespace tovik::ipc {
class CommandTable;
}

namespace tovik::ai {

void register_commands(ipc::CommandTable& table);

}  // namespace tovik::ai
