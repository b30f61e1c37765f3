#pragma once
// The commands of callable authoring: inspecting a task for reuse, the versions other
// tasks may call, previewing and publishing a version, reading one back by its pin, and
// the plain list of a task's versions for the library release form.

namespace tovik::ipc {
class CommandTable;
}

namespace tovik::runs {

// Adds `inspect_task_callable`, `list_callable_targets`, `preview_task_callable`,
// `publish_task_callable`, `get_task_callable_version` and `list_library_source_versions`.
// Each first requires the local workspace caller and opens its own connection; all are
// synchronous (they read or write the store only and never wait for a provider).
void register_callable_commands(ipc::CommandTable& table);

}  // namespace tovik::runs
