/*
 * Sweeps one recorded folder two levels deep: it takes the store's write lock, reads the recorded
 * names, then deletes the entries of each record folder that are not among them. Every early
 * return comes before the first deletion, so a failed lock or read removes nothing.
 */
#include "store/managed_files/unrecorded_files.h"

#include <sys/stat.h>

#include <string>
#include <system_error>
#include <vector>

#include "platform/folder_entries.h"
#include "store/sqlite/transaction.h"

namespace tovik::store {

namespace {

namespace fs = std::filesystem;

// lstat does not follow a link, so the sweep never passes through one into a folder elsewhere.
bool is_real_folder(const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::vector<fs::path> entries_of(const fs::path& folder) {
    std::vector<fs::path> entries;
    if (auto names = platform::folder_entry_names(folder))
        for (const std::string& name : *names)
            entries.push_back(folder / name);
    return entries;
}

}  // namespace

void remove_unrecorded_files(Database& connection, const fs::path& data_dir, const RecordedFolder& recorded_folder) {
    const fs::path folder = data_dir / recorded_folder.name;
    if (!is_real_folder(folder))
        return;
    // Locking after the read would let a writer commit a row in between, and its new file would be
    // deleted as unrecorded.
    auto locked = Transaction::begin(connection, TransactionKind::Immediate);
    if (!locked)
        return;
    auto recorded = RecordedFiles::read(connection, recorded_folder);
    if (!recorded || !*recorded)
        return;
    for (const fs::path& record_folder : entries_of(folder)) {
        if (!is_real_folder(record_folder))
            continue;
        const std::string folder_name = record_folder.filename().string();
        std::error_code ignored;
        for (const fs::path& entry : entries_of(record_folder))
            if (!(*recorded)->records(folder_name, entry.filename().string()))
                fs::remove_all(entry, ignored);
        // is_empty gives false on an error, so a folder that cannot be looked at stays.
        if (!(*recorded)->names_folder(folder_name) && fs::is_empty(record_folder, ignored))
            fs::remove(record_folder, ignored);
    }
    // The transaction wrote nothing; leaving the scope rolls it back.
}

}  // namespace tovik::store
