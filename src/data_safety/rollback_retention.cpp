#include "data_safety/rollback_retention.h"

#include <sys/stat.h>

#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "data_safety/recovery_files.h"
#include "data_safety/restore_request.h"
#include "json/parse.h"
#include "platform/folder_entries.h"

namespace tovik::data_safety {

namespace {

// A journal is a few hundred bytes per file of the backup; this bounds a damaged one.
constexpr std::size_t journal_limit = 16 * 1024 * 1024;

// The operation number of a rollback folder's name, or nothing for another name.
std::optional<std::string> rollback_operation(std::string_view name) {
    if (!name.starts_with(restore_rollback_prefix))
        return std::nullopt;
    name.remove_prefix(restore_rollback_prefix.size());
    if (!is_operation_number(name))
        return std::nullopt;
    return std::string(name);
}

// Operation numbers are times in decimal: the longer is the later, then the greater.
bool is_later(const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() > b.size() : a > b;
}

bool is_real_folder(const std::filesystem::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Whether the folder holds the journal of a restore that installed every member.
bool holds_finished_restore(const std::filesystem::path& folder) {
    const auto journal = folder / restore_journal_file;
    struct stat status {};
    if (::lstat(journal.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    auto text = read_small_file(journal, journal_limit, "too large");
    if (!text)
        return false;
    auto parsed = tovik::json::parse(*text);
    if (!parsed || !parsed->is_object())
        return false;
    auto phase = parsed->find("phase");
    return phase != parsed->end() && phase->is_string() && phase->get<std::string>() == "installed";
}

}  // namespace

void remove_older_restore_rollbacks(const std::filesystem::path& data_dir) {
    if (path_exists(data_dir / pending_restore_file) || path_exists(data_dir / pending_restore_writing_file))
        return;
    auto names = platform::folder_entry_names(data_dir);
    if (!names)
        return;
    std::vector<std::string> finished;
    std::optional<std::string> latest;
    for (const std::string& name : *names) {
        auto operation = rollback_operation(name);
        if (!operation || !is_real_folder(data_dir / name))
            continue;
        if (!latest || is_later(*operation, *latest))
            latest = *operation;
        if (holds_finished_restore(data_dir / name))
            finished.push_back(*operation);
    }
    for (const std::string& operation : finished) {
        if (operation == *latest)
            continue;
        const auto folder = data_dir / (std::string(restore_rollback_prefix) + operation);
        const auto removing = data_dir / (std::string(restore_rollback_removal_prefix) + operation);
        if (path_exists(removing) || !durable_rename(folder, removing))
            continue;
        // remove_all removes links inside the tree as links and never follows them.
        std::error_code ignored;
        std::filesystem::remove_all(removing, ignored);
    }
}

}  // namespace tovik::data_safety
