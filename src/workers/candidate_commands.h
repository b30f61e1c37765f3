#pragma once
// The commands of a job-application worker's candidate: importing and listing candidate
// profiles, the shared manual career library, binding a profile to a worker, and saving
// career entries, confirmed details, or a worker's whole library from its editor. They sit
// here because two of them answer the worker's detail.

namespace tovik::ipc {
class CommandTable;
}

namespace tovik::workers {

// Adds "list_candidate_profiles", "import_candidate_profile",
// "create_candidate_career_profile", "create_candidate_career_library",
// "bind_worker_candidate_profile", "save_candidate_career_entries",
// "save_candidate_profile_facts" and "save_candidate_library", all synchronous: each runs
// on the thread that receives the call and opens its own store connection.
void register_candidate_commands(ipc::CommandTable& table);

}  // namespace tovik::workers
