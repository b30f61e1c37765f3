#pragma once
// The inspector commands on one recorded AI request: its detail, its export and its
// replay. All synchronous; none checks the developer setting.

#include "ai/inspector_export_replay.h"

namespace tovik::ipc {
class CommandTable;
}

namespace tovik::ai {

// Adds "get_ai_inspector_request", "export_ai_inspector_request" and
// "replay_ai_inspector_request"; the replay runs the request through `services`.
void register_inspector_commands(ipc::CommandTable& table, InspectorReplayServices services);

}  // namespace tovik::ai
