/*
 * Refuses a data folder when two or more of its lock and store files are shared with another
 * place, in one sentence that names them all. Lock files are found by scanning two folders for
 * their suffix, store files by asking the store; the two lists stay apart because the advice
 * differs for each.
 */
#include "data_safety/linked_files.h"

#include <algorithm>

#include "data_safety/backup_format.h"
#include "platform/file_names.h"
#include "platform/folder_entries.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/database.h"

namespace tovik::data_safety {

namespace {

// Every lock file of the program's own lies directly in the data folder or beside the
// store's real file, and its name ends so.
constexpr std::string_view k_lock_suffix = ".lock";

// Adds to what `found` already holds. A folder or file that cannot be looked at is passed over, so
// that alone refuses nothing here.
void add_linked_lock_files(const std::filesystem::path& folder, std::vector<std::filesystem::path>& found) {
    auto names = platform::folder_entry_names(folder);
    if (!names)
        return;
    // Sorted so that the sentence names the files in the same order each time.
    std::ranges::sort(*names);
    for (const std::string& name : *names) {
        if (!name.ends_with(k_lock_suffix))
            continue;
        const std::filesystem::path file = folder / name;
        auto look = platform::file_names_of(file, platform::LastLink::looked_at);
        if (!look)
            continue;
        // The link count matters for regular files only: a directory commonly has several links
        // without being shared.
        const bool linked = look->kind == platform::FileKind::symbolic_link ||
                            (look->kind == platform::FileKind::regular && look->links > 1);
        // Both scans fill one list, and the two folders may be the same; a file listed twice would
        // count as two.
        if (linked && std::ranges::find(found, file) == found.end())
            found.push_back(file);
    }
}

// Joins paths as prose: a, b, c becomes "a, b and c", and a single path stands alone.
std::string listed(const std::vector<std::filesystem::path>& files) {
    std::string text;
    for (std::size_t at = 0; at < files.size(); ++at) {
        if (at > 0)
            text += at + 1 == files.size() ? " and " : ", ";
        text += files[at].string();
    }
    return text;
}

}  // namespace

// The wording is plural, so it expects at least two files in all; either list may be empty, and
// its half of the advice is then left out.
std::string linked_files_text(const std::filesystem::path& data_dir,
                              const std::vector<std::filesystem::path>& lock_files,
                              const std::vector<std::filesystem::path>& store_files) {
    std::vector<std::filesystem::path> all = lock_files;
    all.insert(all.end(), store_files.begin(), store_files.end());
    std::string what_to_do;
    if (!lock_files.empty())
        what_to_do += "delete the lock files (" + listed(lock_files) + ")";
    if (!store_files.empty())
        what_to_do += std::string(lock_files.empty() ? "" : " and ") + "replace the store's files (" +
                      listed(store_files) + ") by copies of them";
    return "The data folder " + data_dir.string() + " shares " + std::to_string(all.size()) +
           " files with another folder (hard links, as a folder copied with cp -al keeps, or symbolic links to files "
           "elsewhere): " + listed(all) +
           ", so Tovik cannot keep the processes of the two folders apart. Copy the data folder without links (cp -a "
           "rather than cp -al), or, while no Tovik uses this folder, " + what_to_do +
           "; Tovik then makes its own, and nothing was written to them.";
}

Result<> refuse_data_folder_with_linked_files(const std::filesystem::path& data_dir) {
    std::vector<std::filesystem::path> lock_files;
    std::vector<std::filesystem::path> store_files;
    add_linked_lock_files(data_dir, lock_files);
    add_linked_lock_files(store::store_locks_folder(data_dir), lock_files);
    // The writers' queue file is reported by the store but is a lock, so it belongs with the files
    // to delete, not those to copy.
    for (const store::StoreFileWithSecondName& file : store::store_files_with_second_name(data_dir / database_file))
        (file.kind == store::StoreFileKind::writers_queue ? lock_files : store_files).push_back(file.path);
    // A single linked file passes here, whichever list it is in.
    if (lock_files.size() + store_files.size() < 2)
        return {};
    return fail(linked_files_text(data_dir, lock_files, store_files));
}

}  // namespace tovik::data_safety
