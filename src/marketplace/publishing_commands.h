#pragma once
// The commands that take the user's tasks out of Tovik: saving packs of library releases,
// exporting a release or a pack to the Downloads folder, reviewing a task's release source
// and publishing it to the local library, and inspecting or installing a pack file.

namespace tovik::ipc {
class CommandTable;
}

namespace tovik::marketplace {

// Adds the commands, all synchronous: each runs on the blocking pool in call order and
// opens its own store connection. Main thread, once.
void register_publishing_commands(ipc::CommandTable& table);

}  // namespace tovik::marketplace
