#include "data_safety/backup_list.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include <nlohmann/json.hpp>

#include "data_safety/backup_format.h"
#include "data_safety/backup_verification.h"
#include "data_safety/crash_points.h"
#include "data_safety/recovery_files.h"
#include "data_safety/restore_request.h"
#include "data_safety/work_folders.h"
#include "platform/folder_entries.h"
#include "platform/os_error.h"

namespace tovik::data_safety {

namespace {

using nlohmann::json;
using platform::file_error_text;

constexpr const char* unverifiable_text =
    "Tovik could not verify which backups are needed for recovery. Saved backups are protected.";
constexpr const char* selected_text = "This backup is selected for the pending restore.";
constexpr const char* rollback_text = "This backup preserves the workspace from before the pending restore.";
constexpr const char* not_restorable_text = "This backup cannot be restored. ";

json removal_reason(const RestoreProtection& protection, const std::string& id) {
    if (std::holds_alternative<RestoreUnverifiable>(protection))
        return unverifiable_text;
    if (auto pending = std::get_if<RestorePending>(&protection)) {
        if (pending->id == id)
            return selected_text;
        if (pending->rollback_id == id)
            return rollback_text;
    }
    return nullptr;
}

std::int64_t sort_key(const json& summary) {
    auto found = summary.find("createdAt");
    if (found == summary.end())
        return 0;
    if (found->is_number_unsigned())
        return found->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? found->get<std::int64_t>()
                   : 0;
    return found->is_number_integer() ? found->get<std::int64_t>() : 0;
}

}  // namespace

Result<json> list_local_backups(const std::filesystem::path& data_dir) {
    auto backups = data_dir / backups_folder;
    TRY(check_not_symbolic_link(data_dir));
    TRY(check_not_symbolic_link(backups));
    auto names = platform::folder_entry_names(backups);
    if (!names && names.error() == ENOENT)
        return json::array();
    if (!names)
        return fail(file_error_text("list", backups, names.error()));
    auto protection = read_pending_restore_protection(data_dir);
    auto refused = refuse_while_restore_pending(data_dir);
    json restore_reason = refused ? json(nullptr) : json(refused.error());

    std::vector<json> summaries;
    for (const std::string& name : *names) {
        const std::filesystem::path entry = backups / name;
        struct stat status {};
        if (::lstat(entry.c_str(), &status) != 0)
            return fail(file_error_text("inspect", entry, errno));
        if (!is_backup_identity(name) || !S_ISDIR(status.st_mode))
            continue;
        json summary = {{"id", name}, {"restoreBlockedReason", restore_reason}};
        if (auto manifest = read_backup_manifest(entry, name)) {
            summary["createdAt"] = (*manifest)["createdAt"];
            summary["fileCount"] = (*manifest)["files"].size();
            // A backup missing a file it lists (a removal or a copy cut short) would fail
            // at the restore; it is shown as not restorable, with why, before anyone asks.
            if (auto in_place = check_listed_files_in_place(entry, *manifest); !in_place)
                summary["restoreBlockedReason"] = std::string(not_restorable_text) + in_place.error();
        } else {
            summary["manifestError"] = manifest.error();
        }
        summary["removalBlockedReason"] = removal_reason(protection, name);
        summaries.push_back(std::move(summary));
    }
    std::stable_sort(summaries.begin(), summaries.end(),
                     [](const json& a, const json& b) { return sort_key(a) > sort_key(b); });
    json answer = json::array();
    for (auto& summary : summaries)
        answer.push_back(std::move(summary));
    return answer;
}

Result<> delete_local_backup(const std::filesystem::path& data_dir, std::string_view id) {
    if (!is_backup_identity(id))
        return fail(invalid_identity_text);
    TRY(check_not_symbolic_link(data_dir));
    auto backups = data_dir / backups_folder;
    auto folder = backups / std::string(id);
    TRY(check_not_symbolic_link(backups));
    TRY(check_not_symbolic_link(folder));
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0)
        return fail(file_error_text("remove", folder, errno));
    // Claimed before the look at a waiting restore: a restore request of another process
    // holds the backup until its request is recorded, so the look below either sees that
    // request or the request meets this claim and is refused. Either way only one of the two
    // answers that it was done.
    auto claim = TRY(claim_backup_for_removal(folder));
    auto protection = read_pending_restore_protection(data_dir);
    if (auto reason = removal_reason(protection, std::string(id)); !reason.is_null())
        return fail(reason.get<std::string>());
    reach_crash_point("backup-removal-claimed");
    // The backup leaves the list in one step, a rename to a name the list skips, before
    // any of its files goes: a removal cut short (the process killed, a file that cannot
    // be removed) never leaves a backup listed with members missing. The next start
    // removes what such a removal left.
    auto removing = backups / (std::string(backup_removal_prefix) + std::string(id));
    TRY(check_not_symbolic_link(removing));
    std::error_code error;
    std::filesystem::remove_all(removing, error);
    if (error)
        return fail(file_error_text("remove", removing, error.value()));
    TRY(durable_rename(folder, removing));
    reach_crash_point("backup-removal-renamed");
    // remove_all removes links inside the tree as links and never follows them.
    std::filesystem::remove_all(removing, error);
    if (error)
        return fail(file_error_text("remove", removing, error.value()));
    return flush_to_disk(backups);
}

}  // namespace tovik::data_safety
