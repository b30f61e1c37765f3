#include "data_safety/backup_verification.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <string_view>

#include <nlohmann/json.hpp>

#include "data_safety/backup_format.h"
#include "data_safety/recovery_files.h"
#include "data_safety/work_stop.h"
#include "json/parse.h"
#include "platform/os_error.h"
#include "store/sqlite/database.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/stoppable_copy.h"
#include "support/out_of_memory.h"

namespace tovik::data_safety {

namespace {

using nlohmann::json;
using platform::file_error_text;

constexpr std::size_t manifest_limit = 16 * 1024 * 1024;
constexpr const char* damaged_text = "A backup file changed or is damaged";
constexpr const char* unexpected_entry_text = "Unexpected or duplicate file in backup.";
constexpr const char* no_database_text = "Backup database is not in the manifest";

bool is_signed_integer(const json& value) {
    if (value.is_number_integer() && !value.is_number_unsigned())
        return true;
    return value.is_number_unsigned() &&
           value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
}

std::optional<std::uint64_t> non_negative_integer(const json& value) {
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>();
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(value.get<std::int64_t>());
    return std::nullopt;
}

bool accepted_entry_path(const std::string& path) {
    if (path == database_file)
        return true;
    auto parts = backup_path_parts(path);
    return parts.size() > 1 && is_managed_folder(parts.front());
}

// Whether the file that `entry` lists is in place with its size; answers the file's path.
Result<std::filesystem::path> check_entry_in_place(const std::filesystem::path& folder, const json& entry,
                                                   std::set<std::string>& listed) {
    if (!entry.is_object() || !entry.contains("path") || !entry["path"].is_string())
        return fail("Backup file identity is missing");
    const std::string& path = entry["path"].get_ref<const std::string&>();
    if (!accepted_entry_path(path))
        return fail(unexpected_entry_text);
    auto canonical = TRY(backup_relative_path(path));
    if (!listed.insert(canonical).second)
        return fail(unexpected_entry_text);
    std::filesystem::path walked = folder;
    for (const auto& part : backup_path_parts(canonical)) {
        walked /= part;
        TRY(check_not_symbolic_link(walked));
    }
    auto file = TRY(resolve_backup_file(folder, path));
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0)
        return fail(file_error_text("inspect", file, errno));
    if (!S_ISREG(status.st_mode))
        return fail(damaged_text);
    auto bytes = entry.contains("bytes") ? non_negative_integer(entry["bytes"]) : std::nullopt;
    if (!bytes || *bytes != static_cast<std::uint64_t>(status.st_size))
        return fail(damaged_text);
    return file;
}

Result<> check_entry(const std::filesystem::path& folder, const json& entry, std::set<std::string>& listed) {
    auto file = TRY(check_entry_in_place(folder, entry, listed));
    auto digest = TRY(file_sha256_hex(file));
    if (!entry.contains("sha256") || !entry["sha256"].is_string() || entry["sha256"].get<std::string>() != digest)
        return fail(damaged_text);
    return {};
}

// Whether a line of SQLite's integrity report says that a page could not be read for want
// of memory: "unable to get the page. error code=7" (SQLITE_NOMEM), or 3082
// (SQLITE_IOERR_NOMEM) from the pager.
bool reports_memory_failure(std::string_view report) {
    for (std::string_view code : {"error code=7", "error code=3082"})
        for (auto at = report.find(code); at != std::string_view::npos; at = report.find(code, at + 1)) {
            const std::size_t end = at + code.size();
            if (end == report.size() || report[end] < '0' || report[end] > '9')
                return true;
        }
    return false;
}

Result<> check_backup_database(const std::filesystem::path& folder) {
    auto file = TRY(resolve_backup_file(folder, database_file));
    auto database = TRY(store::Database::open_with_flags(file, SQLITE_OPEN_READONLY));
    // The check of a backup being made ends when the program does (work_stop.h).
    store::stop_statements_when(database, work_stop_asked);
    // Reading the copy's schema can run out of SQLite's memory, which says nothing of the
    // copy: that failure is answered as what it is, not as a damaged backup.
    if (auto tasks = database.prepare("SELECT id, status FROM workers LIMIT 0"); !tasks)
        return fail(tasks.error().is(ErrorKind::out_of_memory) ? tasks.error()
                                                          : Error("The backup database is missing its Tovik task records."));
    // A check that ran out of memory reports the pages it could not read as faults; it has
    // found nothing about the copy. Where its report names no memory failure, the check runs
    // once more: a damaged copy reports its faults again, where a check that memory failed
    // under (a page cache that could not grow) finds the copy whole, or names that failure.
    for (int attempt = 0;; ++attempt) {
        auto integrity = TRY(database.prepare("PRAGMA integrity_check"));
        bool row = TRY(integrity.step());
        std::string first = row ? TRY(integrity.row().text(0)) : std::string();
        if (first == "ok")
            break;
        for (; row; row = TRY(integrity.step()))
            if (reports_memory_failure(TRY(integrity.row().text(0))))
                return fail_out_of_memory();
        if (attempt == 1)
            return fail("Backup database failed its integrity check");
    }
    auto broken = TRY(database.prepare("SELECT count(*) FROM pragma_foreign_key_check"));
    TRY(broken.step());
    if (TRY(broken.row().integer(0)) != 0)
        return fail("Backup contains broken record relationships");
    return {};
}

}  // namespace

Result<json> read_backup_manifest(const std::filesystem::path& folder, std::string_view identity) {
    TRY(check_not_symbolic_link(folder));
    auto path = folder / manifest_file;
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return fail("The backup manifest is missing or inaccessible.");
    // Anything but a regular file (a folder, a link, also a pipe that would block the
    // read) is refused before it is opened.
    if (!S_ISREG(status.st_mode))
        return fail("The backup manifest must be a regular file.");
    if (static_cast<std::uint64_t>(status.st_size) > manifest_limit)
        return fail("Backup manifest is too large.");
    auto text = read_small_file(path, manifest_limit, "Backup manifest is too large.");
    if (!text)
        return fail(text.error().is(ErrorKind::too_large) ? text.error()
                                                           : Error("The backup manifest could not be read."));
    auto manifest = tovik::json::parse(*text);
    if (!manifest)
        return fail("The backup manifest is unreadable.");
    auto version = manifest->is_object() && manifest->contains("version") ? &(*manifest)["version"] : nullptr;
    if (!version || !version->is_number_integer() || version->get<std::int64_t>() != 1)
        return fail("Unsupported backup version.");
    if (!manifest->contains("id") || !(*manifest)["id"].is_string() || (*manifest)["id"].get<std::string>() != identity)
        return fail("The manifest belongs to a different backup.");
    if (!manifest->contains("files") || !(*manifest)["files"].is_array() || !manifest->contains("createdAt") ||
        !is_signed_integer((*manifest)["createdAt"]))
        return fail("The backup manifest is incomplete.");
    return std::move(*manifest);
}

Result<> collect_backup_files(const std::filesystem::path& folder, const std::filesystem::path& relative,
                              std::set<std::string>& found) {
    auto listed = relative.empty() ? folder : folder / relative;
    return for_each_folder_entry(listed, [&](const std::filesystem::directory_entry& entry) -> Result<> {
        struct stat status {};
        if (::lstat(entry.path().c_str(), &status) != 0)
            return fail(file_error_text("inspect", entry.path(), errno));
        if (S_ISLNK(status.st_mode))
            return fail("Backup contains a symbolic link.");
        std::string name = entry.path().filename().string();
        if (S_ISDIR(status.st_mode)) {
            if (relative.empty() && !is_managed_folder(name))
                return fail("Unexpected backup directory.");
            return collect_backup_files(folder, relative / name, found);
        }
        if (!relative.empty() || name != manifest_file)
            found.insert(TRY(backup_relative_path((relative / name).string())));
        return {};
    });
}

Result<> check_listed_files_in_place(const std::filesystem::path& folder, const json& manifest) {
    std::set<std::string> listed;
    for (const json& entry : manifest["files"])
        TRY(check_entry_in_place(folder, entry, listed));
    if (!listed.contains(database_file))
        return fail(no_database_text);
    return {};
}

Result<json> verify_local_backup(const std::filesystem::path& folder, std::string_view identity) {
    json manifest = TRY(read_backup_manifest(folder, identity));
    std::set<std::string> listed;
    for (const json& entry : manifest["files"])
        TRY(check_entry(folder, entry, listed));
    if (!listed.contains(database_file))
        return fail(no_database_text);
    std::set<std::string> found;
    TRY(collect_backup_files(folder, {}, found));
    if (found != listed)
        return fail("Backup files do not match the manifest.");
    TRY(check_backup_database(folder));
    return manifest;
}

}  // namespace tovik::data_safety
