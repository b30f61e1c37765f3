#pragma once
// A restore that the user asked for before the last exit, applied at start-up before
// anything opens the database. The restore is a state machine kept on disk (the request,
// the rollback folder "restore-rollback-{operation}" and its journal), so a crash at any
// moment leads the next start either to continue it or to stop with every file kept.

#include <filesystem>

#include <nlohmann/json_fwd.hpp>

#include "support/result.h"

namespace tovik::data_safety {

inline constexpr const char* restore_success_notice =
    "Backup restored and verified. Tasks and campaigns are paused; unfinished historical runs were "
    "cancelled. Review external outcomes before starting new work. Your previous database and managed "
    "files are preserved in the restore rollback folder.";
inline constexpr const char* restore_failure_notice =
    "This backup could not be restored. Verification stopped before current data was changed. Your "
    "existing tasks and files are available; verify or choose another backup in Settings.";

// Applies a waiting restore, holding ".agent-questions.lock" exclusively (waiting for
// running agent calls) when that file exists. A failure before current data changed sets
// the request aside as "failed-restore-{operation}.json", writes the failure notice,
// prints "Backup verification stopped: " and the text on standard error, and succeeds so
// the start goes on. Any other failure is answered: the start must stop and leave the
// request for the next one. Main thread, at start-up, with the instance lock held.
Result<> apply_pending_restore();

// The restore proper for `data_dir`; succeeds at once when no request exists.
Result<> perform_restore(const std::filesystem::path& data_dir);

// True when some element is not the name of a restore member (the store, its journal,
// log and shared-memory companions, and the managed folders).
bool has_unexpected_original(const nlohmann::json& originals);

}  // namespace tovik::data_safety
