#include "data_safety/restore_request.h"

#include <sys/stat.h>

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "data_safety/backup_creation.h"
#include "data_safety/backup_format.h"
#include "data_safety/backup_verification.h"
#include "data_safety/crash_points.h"
#include "data_safety/recovery_files.h"
#include "data_safety/work_folders.h"
#include "json/parse.h"
#include "platform/os_error.h"
#include "platform/tree_removal.h"
#include "support/committed_work.h"
#include "support/out_of_memory.h"

namespace tovik::data_safety {

namespace {
constexpr std::size_t request_limit = 65536;
// The request's member that names the data folder, as its call named it, that asked for it.
constexpr const char* requesting_folder_key = "dataFolder";
}

bool is_operation_number(std::string_view text) {
    if (text.empty() || text.size() > 40)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

namespace {

// The folders that may hold a restore's record for `data_dir`: beside the store's real file,
// and the data folder itself when its store lies elsewhere (where builds before this one
// recorded a restore requested there).
std::vector<std::filesystem::path> record_folders(const std::filesystem::path& data_dir) {
    std::vector<std::filesystem::path> folders{store::restore_record_folder(data_dir)};
    if (store::store_lies_in_another_folder(data_dir))
        folders.push_back(data_dir);
    return folders;
}

RestoreProtection protection_recorded_in(const std::filesystem::path& folder) {
    struct stat status {};
    if (::lstat((folder / pending_restore_writing_file).c_str(), &status) == 0 || errno != ENOENT)
        return RestoreUnverifiable{};
    auto record = folder / pending_restore_file;
    if (::lstat(record.c_str(), &status) != 0)
        return errno == ENOENT ? RestoreProtection(NoRestorePending{}) : RestoreUnverifiable{};
    if (!S_ISREG(status.st_mode) || static_cast<std::size_t>(status.st_size) > request_limit)
        return RestoreUnverifiable{};
    auto text = read_small_file(record, request_limit, "too large");
    if (!text)
        return RestoreUnverifiable{};
    auto request = tovik::json::parse(*text);
    if (!request || !request->is_object())
        return RestoreUnverifiable{};
    auto text_at = [&](const char* key) -> std::optional<std::string> {
        auto found = request->find(key);
        if (found == request->end() || !found->is_string())
            return std::nullopt;
        return found->get<std::string>();
    };
    auto operation = text_at("operation");
    auto id = text_at("id");
    auto rollback = text_at("rollbackBackupId");
    if (!operation || !is_operation_number(*operation) || !id || !rollback || !is_backup_identity(*id) ||
        !is_backup_identity(*rollback) || *id == *rollback)
        return RestoreUnverifiable{};
    return RestorePending{*id, *rollback};
}

}  // namespace

namespace {

bool is_symbolic_link(const std::filesystem::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

}  // namespace

namespace {

// Whether `a` and `b` name one folder (the same device and inode, their links followed).
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && S_ISDIR(first.st_mode) &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace

bool restore_requested_in_another_folder(const std::filesystem::path& data_dir) {
    if (auto text = read_small_file(data_dir / pending_restore_file, request_limit, "too large"))
        if (auto request = tovik::json::parse(*text); request && request->is_object())
            if (auto folder = request->find(requesting_folder_key); folder != request->end() && folder->is_string()) {
                const std::string requested = folder->get<std::string>();
                if (requested == data_dir.lexically_normal().string())
                    return false;
                // The folder that asked, reached by another path (a folder above it that is a
                // link, as XDG_DATA_HOME or the home folder may be), is the same folder: its
                // own entries are set aside and replaced, whichever path names it. A data
                // folder that is itself a link is another folder's way in.
                return is_symbolic_link(data_dir) || !same_folder(requested, data_dir);
            }
    return is_symbolic_link(data_dir);
}

std::string restore_through_linked_folder_text(const std::filesystem::path& real_folder) {
    return "This data folder is a link to " + real_folder.string() +
           ". A restore replaces the store and the files beside it, so it can only be made by Tovik using that "
           "folder.";
}

std::string restore_through_linked_store_text(const std::filesystem::path& store_folder) {
    return "This data folder's store is a link into " + store_folder.string() +
           ". A restore replaces the store and the files beside it, so it can only be made by Tovik using that "
           "folder.";
}

Result<> refuse_while_restore_pending(const std::filesystem::path& data_dir) {
    for (const std::filesystem::path& folder : record_folders(data_dir)) {
        auto record = folder / pending_restore_file;
        TRY(check_not_symbolic_link(record));
        struct stat status {};
        if (::stat(record.c_str(), &status) == 0) {
            if (store::recorded_restore(data_dir) == store::RecordedRestore::left_for_later)
                return fail(restore_left_for_later_text);
            return fail(restore_waiting_text);
        }
        if (errno != ENOENT)
            return fail(platform::file_error_text("inspect", record, errno));
    }
    return {};
}

RestoreProtection read_pending_restore_protection(const std::filesystem::path& data_dir) {
    // Two records (an older build's beside a new one) leave no way to tell which backups the
    // restore that goes ahead needs: every backup is kept.
    std::optional<RestoreProtection> found;
    for (const std::filesystem::path& folder : record_folders(data_dir)) {
        RestoreProtection protection = protection_recorded_in(folder);
        if (std::holds_alternative<NoRestorePending>(protection))
            continue;
        if (found)
            return RestoreUnverifiable{};
        found = std::move(protection);
    }
    return found.value_or(NoRestorePending{});
}

namespace {

// What a restore request has written, taken back unless the request was recorded whole: a
// request whose answer is a failure, memory that ran out included, leaves no restore behind
// for the next start to apply, nor its rollback backup. Everything is named before anything
// is written and the removal allocates nothing, since it often runs because memory ran out.
// Once nothing is left, the work that the rollback backup counted as durable is taken back
// too, so that the failure answers that nothing was done; a record that cannot be removed
// stands, and the answer then says that it was saved.
class RequestUndo {
public:
    RequestUndo(std::filesystem::path record, std::filesystem::path writing, std::filesystem::path rollback)
        : m_record(std::move(record)), m_writing(std::move(writing)), m_rollback(std::move(rollback)),
          m_committed_before(support::committed_work_of_this_thread()) {}
    RequestUndo(const RequestUndo&) = delete;
    RequestUndo& operator=(const RequestUndo&) = delete;
    ~RequestUndo() { (void)take_back(); }

    // Removes what the request wrote, once; answers whether no restore is left behind.
    bool take_back() noexcept {
        if (m_kept || m_taken_back)
            return !m_kept;
        m_taken_back = true;
        const bool record_gone = ::unlink(m_record.c_str()) == 0 || errno == ENOENT;
        (void)::unlink(m_writing.c_str());
        if (!record_gone) {
            support::note_committed_work();
            return false;
        }
        if (platform::remove_tree_without_allocating(m_rollback.c_str()))
            while (support::committed_work_of_this_thread() > m_committed_before)
                support::note_commit_finished_by_retry();
        return true;
    }

    const std::filesystem::path& record() const { return m_record; }
    void keep() noexcept { m_kept = true; }

private:
    std::filesystem::path m_record;
    std::filesystem::path m_writing;
    std::filesystem::path m_rollback;
    std::uint64_t m_committed_before;
    bool m_kept = false;
    bool m_taken_back = false;
};

Result<> record_restore_request(RequestUndo& undo, const std::filesystem::path& data_dir, std::string_view id,
                                const std::string& rollback_identity) {
    auto rollback = TRY(create_rollback_backup(data_dir, rollback_identity, id));
    auto operation = TRY(current_time_ns());
    nlohmann::json request = {{"id", std::string(id)},
                              {"operation", std::to_string(operation)},
                              {"rollbackBackupId", rollback["id"]},
                              {requesting_folder_key, data_dir.lexically_normal().string()}};
    TRY(write_recovery_json_file(undo.record(), request));
    // The request stands from here on: the next start applies it, so memory that runs out
    // before the answer says that it was saved.
    undo.keep();
    support::note_committed_work();
    return {};
}

}  // namespace

Result<> request_local_restore(const std::filesystem::path& data_dir, std::string_view id) {
    if (store::store_lies_in_another_folder(data_dir))
        return fail(restore_through_linked_store_text(store::restore_record_folder(data_dir)));
    if (is_symbolic_link(data_dir))
        return fail(restore_through_linked_folder_text(store::restore_record_folder(data_dir)));
    TRY(refuse_while_restore_pending(data_dir));
    auto folder = TRY(backup_folder_for_identity(id));
    // Held until the request is recorded, so that a removal of the backup in another process
    // meanwhile is refused rather than leaving a request for a backup that is gone.
    std::optional<platform::FileLock> held = TRY(hold_backup_for_restore(folder));
    TRY(verify_local_backup(folder, id));
    reach_crash_point("restore-request-verified");
    const std::string rollback_identity = TRY(new_backup_identity());
    RequestUndo undo(data_dir / pending_restore_file, data_dir / pending_restore_writing_file,
                     data_dir / backups_folder / rollback_identity);
    auto recorded = record_restore_request(undo, data_dir, id, rollback_identity);
    if (recorded)
        return {};
    // A failure leaves no restore behind, and then answers that nothing was done, though the
    // rollback backup's own answer said it was saved; a record that could not be removed
    // stands, and memory running out then answers that it was saved.
    if (!undo.take_back()) {
        if (recorded.error().is(ErrorKind::out_of_memory))
            return fail(std::string(k_saved_without_memory_text));
        return recorded;
    }
    if (recorded.error() == std::string_view(k_saved_without_memory_text))
        return fail_out_of_memory();
    return recorded;
}

}  // namespace tovik::data_safety
