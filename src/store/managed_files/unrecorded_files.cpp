#include "store/managed_files/unrecorded_files.h"

#include <sys/stat.h>

#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"

namespace tovik::store {

namespace {

namespace fs = std::filesystem;

// (record folder name, file name) of every recorded path.
using RecordedNames = std::set<std::pair<std::string, std::string>>;

Result<RecordedNames> recorded_names(Database& connection, std::string_view query) {
    Statement statement = TRY(connection.prepare(query));
    RecordedNames names;
    while (TRY(statement.step())) {
        auto path = TRY(statement.row().optional_text(0));
        if (!path || path->empty())
            continue;
        fs::path recorded(*path);
        names.emplace(recorded.parent_path().filename().string(), recorded.filename().string());
    }
    return names;
}

bool is_real_folder(const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::vector<fs::path> entries_of(const fs::path& folder) {
    std::vector<fs::path> entries;
    std::error_code error;
    fs::directory_iterator listing(folder, error);
    for (; !error && listing != fs::directory_iterator(); listing.increment(error))
        entries.push_back(listing->path());
    return entries;
}

bool names_folder(const RecordedNames& recorded, const std::string& folder_name) {
    auto first = recorded.lower_bound({folder_name, std::string()});
    return first != recorded.end() && first->first == folder_name;
}

}  // namespace

void remove_unrecorded_files(Database& connection, const fs::path& folder, std::string_view recorded_paths_query) {
    if (!is_real_folder(folder))
        return;
    auto locked = Transaction::begin(connection, TransactionKind::Immediate);
    if (!locked)
        return;
    auto recorded = recorded_names(connection, recorded_paths_query);
    if (!recorded)
        return;
    for (const fs::path& record_folder : entries_of(folder)) {
        if (!is_real_folder(record_folder))
            continue;
        const std::string folder_name = record_folder.filename().string();
        std::error_code ignored;
        for (const fs::path& entry : entries_of(record_folder))
            if (!recorded->contains({folder_name, entry.filename().string()}))
                fs::remove_all(entry, ignored);
        if (!names_folder(*recorded, folder_name) && fs::is_empty(record_folder, ignored))
            fs::remove(record_folder, ignored);
    }
    // The transaction wrote nothing; leaving the scope rolls it back.
}

}  // namespace tovik::store
