#include "data_safety/backup_creation.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "data_safety/backup_format.h"
#include "data_safety/backup_verification.h"
#include "data_safety/crash_points.h"
#include "data_safety/recovery_files.h"
#include "data_safety/work_folders.h"
#include "data_safety/work_stop.h"
#include "platform/clock.h"
#include "platform/disk_space.h"
#include "platform/file_lock.h"
#include "platform/os_error.h"
#include "store/managed_files/recorded_files.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/database.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/stoppable_copy.h"
#include "support/answer_after_commit.h"

namespace tovik::data_safety {

namespace {

using nlohmann::json;
using platform::file_error_text;

constexpr int backup_busy_timeout_ms = 10000;
// The copy of the store's pages, in the staging folder until it has been compacted into the
// backup's database file.
constexpr const char* pages_file = ".tovik.sqlite.pages";

Result<json> manifest_entry(const std::filesystem::path& copy, std::string path) {
    auto digest = TRY(file_sha256_hex(copy));
    std::error_code error;
    auto bytes = std::filesystem::file_size(copy, error);
    if (error)
        return fail(file_error_text("inspect", copy, error.value()));
    return json{{"bytes", bytes}, {"path", std::move(path)}, {"sha256", std::move(digest)}};
}

// Which entries of a managed folder a backup copies, by their path below it ("{record
// folder}" or "{record folder}/{file}"): in a folder whose files rows record, only what the
// start-up sweep keeps, judged by the rows of the backup's own database copy, so a file
// whose row an interrupted import never committed stays out of the backup as it will stay
// out of the folder. Every entry of the other folders.
class KeptEntries {
public:
    explicit KeptEntries(std::optional<store::RecordedFiles> recorded) : m_recorded(std::move(recorded)) {}

    bool keeps(const std::filesystem::path& below_folder, bool is_folder) const {
        if (!m_recorded)
            return true;
        std::vector<std::string> parts;
        for (const auto& part : below_folder)
            parts.push_back(part.string());
        // Files directly in the folder are no record's; the sweep leaves them, and so the
        // backup keeps them. Below a kept record folder's entry everything is kept.
        if (parts.size() == 1)
            return !is_folder || m_recorded->names_folder(parts[0]);
        if (parts.size() == 2)
            return m_recorded->records(parts[0], parts[1]);
        return true;
    }

private:
    std::optional<store::RecordedFiles> m_recorded;
};

Result<> copy_managed_folder(const std::filesystem::path& source, const std::filesystem::path& destination,
                             const std::filesystem::path& relative, const std::filesystem::path& below_folder,
                             const KeptEntries& kept, json& files) {
    struct stat status {};
    if (::lstat(source.c_str(), &status) != 0)
        return fail(file_error_text("inspect", source, errno));
    if (S_ISLNK(status.st_mode))
        return fail("Managed backup sources cannot be symbolic links");
    std::error_code error;
    std::filesystem::create_directories(destination, error);
    if (error)
        return fail(file_error_text("create", destination, error.value()));
    return for_each_folder_entry(source, [&](const std::filesystem::directory_entry& entry) -> Result<> {
        if (work_stop_asked())
            return fail(ErrorKind::closing, backup_stopped_text);
        struct stat entry_status {};
        if (::lstat(entry.path().c_str(), &entry_status) != 0)
            return fail(file_error_text("inspect", entry.path(), errno));
        if (S_ISLNK(entry_status.st_mode))
            return fail("A managed data folder contains a symbolic link; backup stopped without changing data");
        auto name = entry.path().filename();
        const bool is_folder = S_ISDIR(entry_status.st_mode);
        if (!kept.keeps(below_folder / name, is_folder))
            return {};
        if (is_folder)
            return copy_managed_folder(entry.path(), destination / name, relative / name, below_folder / name, kept,
                                       files);
        TRY(copy_new_file(entry.path(), destination / name));
        auto path = TRY(backup_relative_path((relative / name).string()));
        files.push_back(TRY(manifest_entry(destination / name, std::move(path))));
        return {};
    });
}

// What the backup's database copy records of the managed folder `name`; every entry is
// kept for a folder whose files no row records, or when the copy has no table for them.
Result<KeptEntries> kept_entries(store::Database& copy, std::string_view name) {
    const store::RecordedFolder* recorded_folder = store::find_recorded_folder(name);
    if (!recorded_folder)
        return KeptEntries(std::nullopt);
    return KeptEntries(TRY(store::RecordedFiles::read(copy, *recorded_folder)));
}

// Room left free beside a backup besides the store's own size, so that the store can still
// grow and keep its journal after the backup is written.
constexpr std::uint64_t k_spare_bytes = 512ull * 1024 * 1024;

// The bytes of the regular files under `folder` (links and anything else not counted; a
// missing folder holds none). An entry that cannot be inspected fails with its text.
Result<std::uint64_t> bytes_of_files_under(const std::filesystem::path& folder) {
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0)
        return errno == ENOENT ? Result<std::uint64_t>(0) : fail(file_error_text("inspect", folder, errno));
    if (S_ISREG(status.st_mode))
        return static_cast<std::uint64_t>(status.st_size);
    if (!S_ISDIR(status.st_mode))
        return 0;
    std::uint64_t total = 0;
    TRY(for_each_folder_entry(folder, [&](const std::filesystem::directory_entry& entry) -> Result<> {
        total += TRY(bytes_of_files_under(entry.path()));
        return {};
    }));
    return total;
}

// Whole megabytes, rounded up, with a comma between thousands: "1,536 MB".
std::string megabytes_text(std::uint64_t bytes) {
    std::string digits = std::to_string(bytes / 1'000'000 + (bytes % 1'000'000 != 0 ? 1 : 0));
    for (std::size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, ",");
    return digits + " MB";
}

// Refuses, before anything is written, a backup that would leave less free space on the
// disk of `backups` than the store's size and a spare 512 MiB: once that disk is full,
// every process on the store fails its writes. The backup is taken to need the store
// with its write-ahead log and every file of the managed folders.
Result<> check_room_for_backup(const std::filesystem::path& data_dir, const std::filesystem::path& backups) {
    const std::uint64_t store = TRY(bytes_of_files_under(data_dir / database_file));
    std::uint64_t copied = store + TRY(bytes_of_files_under(data_dir / (std::string(database_file) + "-wal")));
    for (auto name : managed_folders)
        copied += TRY(bytes_of_files_under(data_dir / name));
    const std::uint64_t needed = copied + store + k_spare_bytes;
    const std::uint64_t available =
        TRY(platform::available_disk_bytes(path_exists(backups) ? backups : data_dir));
    if (available >= needed)
        return {};
    return fail("There is not enough free disk space for a backup: it needs about " + megabytes_text(needed) +
                " free (" + megabytes_text(copied) + " for the copy and room for the workspace to keep working), and " +
                megabytes_text(available) + " are free. Remove older backups or free some space, then try again.");
}

Result<> write_manifest(const std::filesystem::path& path, const json& manifest) {
    std::string text = manifest.dump(2);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return fail(file_error_text("create", path, errno));
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    int error = errno;
    if (std::fclose(file) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written)
        return fail(file_error_text("write", path, error));
    return {};
}

}  // namespace

namespace {

Result<json> make_backup(const std::filesystem::path& data_dir, std::string_view identity) {
    if (!is_backup_identity(identity))
        return fail(invalid_identity_text);
    auto backups = data_dir / backups_folder;
    TRY(check_not_symbolic_link(data_dir));
    TRY(check_not_symbolic_link(backups));
    TRY(check_not_symbolic_link(data_dir / database_file));
    // DataSafetyLock keeps this process's backups apart; this lock keeps them apart from
    // another process's, which the free space read below would not yet show.
    auto space = platform::FileLock::acquire(data_dir / backup_creation_lock_file, platform::LockMode::Exclusive,
                                             platform::LockWait::Wait);
    if (!space)
        return fail(space.error().message);
    TRY(check_room_for_backup(data_dir, backups));
    reach_crash_point("backup-room-checked");
    std::error_code error;
    std::filesystem::create_directories(backups, error);
    if (error)
        return fail(file_error_text("create", backups, error.value()));
    auto final_folder = backups / std::string(identity);
    if (path_exists(final_folder))
        return fail("A backup with this identity already exists.");
    auto staging = backups / (std::string(backup_staging_prefix) + std::string(identity));

    std::optional<store::Database> live;
    if (auto opened = store::Database::open_with_flags(data_dir / database_file, SQLITE_OPEN_READONLY))
        live.emplace(std::move(*opened));
    else if (opened.error().is(ErrorKind::out_of_memory))
        return fail(opened.error());
    // Memory that ran out says nothing of the store: the backup answers the memory sentence.
    if (!live)
        return fail("Tovik could not open the current workspace database for backup.");
    // A backup that fails once its staging folder exists removes it before it answers.
    WorkFolderRemoval staged{staging};
    TRY(create_new_folder(staging));
    staged.made();
    auto claim = TRY(claim_work_folder(staging));
    (void)store::set_busy_timeout(*live, std::chrono::milliseconds(backup_busy_timeout_ms));
    // The live store is read only while its pages are copied, which is quick: the log of the
    // processes that write meanwhile can be checkpointed again (and kept within its limit)
    // while the copy of the pages is compacted into the form "VACUUM INTO" writes.
    TRY(store::copy_store_compactly(*live, staging / pages_file, staging / database_file, work_stop_asked));
    live.reset();
    // The copy's read kept every commit made meanwhile in the log: the log goes into the
    // store file now that it has ended.
    (void)store::checkpoint_write_ahead_log(data_dir / database_file, store::k_idle_checkpoint_wait);
    reach_crash_point("backup-database-copied");

    json files = json::array();
    files.push_back(TRY(manifest_entry(staging / database_file, database_file)));
    {
        // Read-only and for reading alone: the copy gains no companion file.
        auto copy = TRY(store::Database::open_with_flags(staging / database_file, SQLITE_OPEN_READONLY));
        for (auto name : managed_folders) {
            auto source = data_dir / name;
            struct stat status {};
            if (::lstat(source.c_str(), &status) != 0) {
                if (errno == ENOENT)
                    continue;
                return fail(file_error_text("inspect", source, errno));
            }
            const KeptEntries kept = TRY(kept_entries(copy, name));
            TRY(copy_managed_folder(source, staging / name, name, {}, kept, files));
        }
    }
    json manifest = {{"createdAt", platform::system_time_ms()},
                     {"files", std::move(files)},
                     {"id", std::string(identity)},
                     {"scope", backup_scope},
                     {"version", 1}};
    TRY(write_manifest(staging / manifest_file, manifest));
    TRY(verify_local_backup(staging, identity));
    TRY(flush_folder_tree(staging));
    reach_crash_point("backup-staged");
    TRY(durable_rename(staging, final_folder));
    staged.moved_into_place();
    reach_crash_point("backup-renamed");
    // The backup is in place and listed: making the answer must not say that it is not.
    return support::answer_after_commit([&]() -> Result<json> {
        return json{{"createdAt", manifest["createdAt"]},
                    {"fileCount", manifest["files"].size()},
                    {"id", std::string(identity)},
                    {"path", final_folder.string()}};
    });
}

// Makes the backup so that the program's end stops it between its steps (work_stop.h): its
// staging folder is gone by the time make_backup answers, and `stopped` then notes for the
// next start what was not made and answers the sentence.
template <class Stopped>
Result<json> make_stoppable_backup(const std::filesystem::path& data_dir, std::string_view identity,
                                   Stopped stopped) {
    StoppableWork stoppable;
    auto made = make_backup(data_dir, identity);
    if (made || !work_stop_asked())
        return made;
    return stopped();
}

}  // namespace

Result<json> create_local_backup(const std::filesystem::path& data_dir, std::string_view identity) {
    return make_stoppable_backup(data_dir, identity, [&]() -> Result<json> {
        (void)note_unfinished_backup(data_dir, identity);
        return fail(ErrorKind::closing, backup_stopped_text);
    });
}

Result<json> create_rollback_backup(const std::filesystem::path& data_dir, std::string_view identity,
                                    std::string_view restored) {
    // The person asked for a restore, not for this backup: the notice says that what they
    // asked for was not made, and that the data is as it was.
    return make_stoppable_backup(data_dir, identity, [&]() -> Result<json> {
        (void)note_unmade_restore(data_dir, restored);
        return fail(ErrorKind::closing, restore_stopped_text);
    });
}

}  // namespace tovik::data_safety
