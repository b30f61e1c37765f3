#pragma once
// The folders in which the program assembles its own work before moving it into place (a
// backup, an import of an older store, a restore's preparation), and the removal at the
// next start of those that an ended process left behind.

#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/file_lock.h"
#include "support/result.h"

namespace tovik::data_safety {

// "backups/.staging-{backup identity}" while a backup is assembled.
inline constexpr std::string_view backup_staging_prefix = ".staging-";
// "backups/.removing-{backup identity}" while a backup is removed: the rename out of the
// list comes first, so a removal cut short leaves no half backup listed.
inline constexpr std::string_view backup_removal_prefix = ".removing-";
// ".tmp" and six ASCII letters and digits, in the data directory, while an older store
// is imported.
inline constexpr std::string_view import_folder_prefix = ".tmp";
// "restore-staging-{operation}-{time}", in the data directory, while a restore is prepared.
inline constexpr std::string_view restore_staging_prefix = "restore-staging-";

// Claims the work folder `folder` for the calling process (an exclusive lock on the
// folder itself, without waiting): while the claim is held remove_leftover_work leaves
// the folder alone, and the claim ends with the process. Fails with a sentence carrying
// the system's text. Keep the claim until the folder has been moved into place.
Result<platform::FileLock> claim_work_folder(const std::filesystem::path& folder);

// What a restore request answers for a backup that another process is removing.
inline constexpr const char* backup_being_removed_text =
    "This backup is being removed by another Tovik process, so it cannot be restored.";
// What a removal answers for a backup that another process is preparing a restore from, or
// removing.
inline constexpr const char* backup_in_use_text =
    "This backup is being prepared for a restore, or removed, by another Tovik process, so it was not removed. "
    "Look at the saved backups again in a moment.";

// Holds the backup folder `folder` for a restore request that reads it and records it, until
// the request is recorded: a shared lock on the folder, without waiting, which keeps a
// removal's claim (claim_backup_for_removal) out, in this process and any other. Nothing
// when the folder does not exist (the verification that follows says so); fails with
// backup_being_removed_text while a removal holds it, or has already taken it out of the
// list and is removing its files, and with a sentence carrying the system's text otherwise.
Result<std::optional<platform::FileLock>> hold_backup_for_restore(const std::filesystem::path& folder);

// Claims the backup folder `folder` for its removal (an exclusive lock on the folder, without
// waiting), before the removal looks at whether a waiting restore needs it: a restore request
// then either recorded its request before (and the look sees it) or finds the claim and is
// refused. Fails with backup_in_use_text while a restore request or another removal holds
// it, and with a sentence carrying the system's text otherwise.
Result<platform::FileLock> claim_backup_for_removal(const std::filesystem::path& folder);

// A work folder of this call, removed with what it holds when the call ends after made()
// and before moved_into_place(): a failed backup answers only once its staging copy of the
// store is gone, rather than leaving it to the next start. Made before the folder, so that
// nothing is allocated between the folder's making and the removal's arming; the removal
// allocates nothing either, as it often runs because memory ran out. Never throws.
class WorkFolderRemoval {
public:
    explicit WorkFolderRemoval(std::filesystem::path folder) : m_folder(std::move(folder)) {}
    WorkFolderRemoval(const WorkFolderRemoval&) = delete;
    WorkFolderRemoval& operator=(const WorkFolderRemoval&) = delete;
    ~WorkFolderRemoval();

    // The folder exists now, made by this call: from here on it is removed unless moved.
    void made() noexcept { m_armed = true; }
    // The folder has taken its final name: nothing is left to remove.
    void moved_into_place() noexcept { m_armed = false; }

private:
    std::filesystem::path m_folder;
    bool m_armed = false;
};

// Removes, with their content, the work folders that interrupted work left in `data_dir`:
// only folders (never a link or a file) whose names have exactly the forms above, and
// none that a running process still claims. A folder that cannot be removed stays; the
// start goes on. Call it at start-up while holding the single-instance lock.
void remove_leftover_work(const std::filesystem::path& data_dir);

}  // namespace tovik::data_safety
