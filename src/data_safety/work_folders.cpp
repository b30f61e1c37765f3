#include "data_safety/work_folders.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "data_safety/backup_format.h"
#include "data_safety/restore_request.h"
#include "data_safety/rollback_retention.h"
#include "data_safety/work_stop.h"
#include "platform/folder_entries.h"
#include "platform/tree_removal.h"
#include "support/text.h"

namespace tovik::data_safety {

namespace {

bool is_import_folder_name(std::string_view name) {
    if (!name.starts_with(import_folder_prefix))
        return false;
    name.remove_prefix(import_folder_prefix.size());
    return name.size() == 6 && std::ranges::all_of(name, support::is_ascii_alphanumeric);
}

bool is_restore_staging_name(std::string_view name) {
    if (!name.starts_with(restore_staging_prefix))
        return false;
    name.remove_prefix(restore_staging_prefix.size());
    auto dash = name.find('-');
    if (dash == std::string_view::npos)
        return false;
    auto time = name.substr(dash + 1);
    return is_operation_number(name.substr(0, dash)) && !time.empty() &&
           std::ranges::all_of(time, [](char c) { return c >= '0' && c <= '9'; });
}

// An older rollback folder of a finished restore being removed.
bool is_rollback_removal_name(std::string_view name) {
    return name.starts_with(restore_rollback_removal_prefix) &&
           is_operation_number(name.substr(restore_rollback_removal_prefix.size()));
}

// A backup being assembled or being removed.
bool is_backup_work_name(std::string_view name) {
    for (std::string_view prefix : {backup_staging_prefix, backup_removal_prefix})
        if (name.starts_with(prefix) && is_backup_identity(name.substr(prefix.size())))
            return true;
    return false;
}

// Removes `folder` when it is a real folder (not a link) that no running process claims;
// answers whether it is gone.
bool remove_unclaimed_folder(const std::filesystem::path& folder) {
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return false;
    auto claim = platform::FileLock::acquire(folder, platform::LockMode::Exclusive, platform::LockWait::DontWait,
                                             platform::LockFileOpen::OpenExisting);
    if (!claim)
        return false;
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    return !error;
}

// The names of the folders it removed.
std::vector<std::string> remove_matching_folders(const std::filesystem::path& parent,
                                                 bool (*matches)(std::string_view)) {
    std::vector<std::string> removed;
    struct stat status {};
    if (::lstat(parent.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return removed;
    auto names = platform::folder_entry_names(parent);
    if (!names)
        return removed;
    for (const std::string& name : *names)
        if (matches(name) && remove_unclaimed_folder(parent / name))
            removed.push_back(name);
    return removed;
}

}  // namespace

Result<platform::FileLock> claim_work_folder(const std::filesystem::path& folder) {
    auto claim = platform::FileLock::acquire(folder, platform::LockMode::Exclusive, platform::LockWait::DontWait,
                                             platform::LockFileOpen::OpenExisting);
    if (!claim)
        return fail(claim.error().message);
    return std::move(*claim);
}

namespace {

// Whether a removal of the backup folder `folder` is under way in some process: the removal
// renames the folder out of the list first ("{backup_removal_prefix}{identity}") and keeps
// its claim on it, which moved with the folder, until its files are gone. A renamed folder
// that nobody claims is what a removal cut short left, which the next start removes.
bool removal_under_way(const std::filesystem::path& folder) {
    const std::filesystem::path removing =
        folder.parent_path() / (std::string(backup_removal_prefix) + folder.filename().string());
    auto look = platform::FileLock::acquire(removing, platform::LockMode::Shared, platform::LockWait::DontWait,
                                            platform::LockFileOpen::OpenExisting);
    return !look && look.error().failure == platform::LockFailure::NotGranted;
}

}  // namespace

Result<std::optional<platform::FileLock>> hold_backup_for_restore(const std::filesystem::path& folder) {
    auto hold = platform::FileLock::acquire(folder, platform::LockMode::Shared, platform::LockWait::DontWait,
                                            platform::LockFileOpen::OpenExisting);
    if (hold)
        return std::optional(std::move(*hold));
    if (hold.error().failure == platform::LockFailure::Missing) {
        if (removal_under_way(folder))
            return fail(backup_being_removed_text);
        return std::optional<platform::FileLock>();
    }
    if (hold.error().failure == platform::LockFailure::NotGranted)
        return fail(backup_being_removed_text);
    return fail(hold.error().message);
}

Result<platform::FileLock> claim_backup_for_removal(const std::filesystem::path& folder) {
    auto claim = platform::FileLock::acquire(folder, platform::LockMode::Exclusive, platform::LockWait::DontWait,
                                             platform::LockFileOpen::OpenExisting);
    if (claim)
        return std::move(*claim);
    if (claim.error().failure == platform::LockFailure::NotGranted)
        return fail(backup_in_use_text);
    return fail(claim.error().message);
}

WorkFolderRemoval::~WorkFolderRemoval() {
    if (m_armed)
        (void)platform::remove_tree_without_allocating(m_folder.c_str());
}

void remove_leftover_work(const std::filesystem::path& data_dir) {
    // A backup whose process ended while it was made is named to the person, once its
    // partial copy is gone.
    for (const std::string& name : remove_matching_folders(data_dir / backups_folder, is_backup_work_name))
        if (name.starts_with(backup_staging_prefix))
            (void)note_unfinished_backup(data_dir, std::string_view(name).substr(backup_staging_prefix.size()));
    remove_matching_folders(data_dir, is_import_folder_name);
    remove_matching_folders(data_dir, is_restore_staging_name);
    remove_matching_folders(data_dir, is_rollback_removal_name);
}

}  // namespace tovik::data_safety
