#pragma once
// Making a backup: the database copied by SQLite (its pages, then compacted by "VACUUM
// INTO" into the backup's file, store/sqlite/stoppable_copy.h), the managed folders
// copied file by file, a manifest with each copy's size and SHA-256, all assembled in
// "backups/.staging-{identity}", verified, flushed and then renamed to the identity.

#include <filesystem>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "support/result.h"

namespace tovik::data_safety {

inline constexpr const char* backup_creation_lock_file = ".backup-creation.lock";

// Builds the backup `identity` of `data_dir` and answers {createdAt, fileCount, id,
// path}. Before anything is written, refuses a backup that would leave less free disk
// space than the store's size and 512 MiB, with a sentence giving the space it needs and
// the space free. The check and the writing that follows hold ".backup-creation.lock" in
// `data_dir` exclusively (waiting for it), so that two processes' backups at once are made
// one after the other and the second is checked against the space the first has taken.
// A failure after the staging folder exists, one for want of memory too, removes it before
// it answers. The program's end stops it between its steps (work_stop.h): it then removes
// its staging folder, adds a notice that names the backup to the recovery notice, and fails
// with backup_stopped_text (ErrorKind::closing). Requires: the caller holds DataSafetyLock
// (or runs before any command can arrive).
Result<nlohmann::json> create_local_backup(const std::filesystem::path& data_dir, std::string_view identity);

// The same for the backup `identity` that a restore request of backup `restored` makes of
// the data it replaces. Stopped by the program's end, it adds unmade_restore_notice of
// `restored` to the recovery notice instead, and fails with restore_stopped_text
// (ErrorKind::closing). Requires: as create_local_backup.
Result<nlohmann::json> create_rollback_backup(const std::filesystem::path& data_dir, std::string_view identity,
                                              std::string_view restored);

}  // namespace tovik::data_safety
