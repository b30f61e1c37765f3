/*
 * Reduces each path that a folder's rows hold to a pair of parent folder name and file name, kept
 * in an ordered set. Later questions are answered from that set alone, without the store or the
 * disk.
 */
#include "store/managed_files/recorded_files.h"

#include <filesystem>

#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"

namespace tovik::store {

const RecordedFolder* find_recorded_folder(std::string_view name) {
    // By reference, since the caller gets a pointer into the constant array; a copy's address
    // would dangle.
    for (const RecordedFolder& folder : recorded_folders)
        if (folder.name == name)
            return &folder;
    return nullptr;
}

Result<std::optional<RecordedFiles>> RecordedFiles::read(Database& connection, const RecordedFolder& folder) {
    // Preparing the query without its table would fail, so the table's absence is found first and
    // is no error.
    if (!TRY(query_bool(connection, "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type='table' AND name=?1)",
                        folder.table)))
        return std::optional<RecordedFiles>();
    Statement statement = TRY(connection.prepare(folder.recorded_paths_query));
    RecordedFiles files;
    while (TRY(statement.step())) {
        auto path = TRY(statement.row().optional_text(0));
        if (!path || path->empty())
            continue;
        std::filesystem::path recorded(*path);
        // "/old/content-assets/a1/cover.png" gives ("a1", "cover.png").
        files.m_names.emplace(recorded.parent_path().filename().string(), recorded.filename().string());
    }
    return std::optional(std::move(files));
}

bool RecordedFiles::records(const std::string& record_folder, const std::string& file) const {
    return m_names.contains({record_folder, file});
}

bool RecordedFiles::names_folder(const std::string& record_folder) const {
    // An empty file name sorts first, so this finds the folder's first pair, or a later folder's,
    // which the comparison rejects.
    auto first = m_names.lower_bound({record_folder, std::string()});
    return first != m_names.end() && first->first == record_folder;
}

}  // namespace tovik::store
