#pragma once
// The commands of the job application queue page (`job_application_queue_page`,
// `get_job_queue_result`) and of a saved job's documents (`get_job_documents`,
// `export_job_document`, `prepare_reviewed_job`).

namespace tovik::ipc {
class CommandTable;
}

namespace tovik::jobs {

// Adds the commands, all synchronous as the page expects: each reads a few rows by key or
// index on a connection of its own, and the export writes one small file.
void register_queue_commands(ipc::CommandTable& table);

}  // namespace tovik::jobs
