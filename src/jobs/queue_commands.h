#pragma once
// The commands of the job application queue page: `job_application_queue_page` and
// `get_job_queue_result`.

namespace tovik::ipc {
class CommandTable;
}

namespace tovik::jobs {

// Adds the queue commands, both synchronous: each is one indexed read on a connection of
// its own, short enough for the main thread.
void register_queue_commands(ipc::CommandTable& table);

}  // namespace tovik::jobs
