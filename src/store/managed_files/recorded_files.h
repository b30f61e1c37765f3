#pragma once
// Which files of the program's own folders their rows record: the folders whose files each
// belong to a row, the query that gives the paths those rows hold, and the rule that
// matches a file to a recorded path. The start-up sweep removes the files the rule does not
// match; a backup copies only the files it matches.

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::store {

// A folder of the data directory holding one folder per record
// ("{name}/{record folder}/{file}"), whose files the rows of `table` record.
struct RecordedFolder {
    std::string_view name;
    std::string_view table;
    // One text column: the paths of every file that rows record (NULL and empty skipped).
    std::string_view recorded_paths_query;
};

// Media imported or generated for plan steps, one folder per artifact.
inline constexpr RecordedFolder content_asset_files{
    "content-assets", "creative_artifact_versions",
    "SELECT output_file_reference FROM creative_artifact_versions UNION ALL "
    "SELECT preview_reference FROM creative_artifact_versions"};
// Imported résumés, one folder per candidate profile.
inline constexpr RecordedFolder candidate_profile_files{"candidate-profiles", "candidate_profiles",
                                                        "SELECT stored_path FROM candidate_profiles"};

inline constexpr std::array<RecordedFolder, 2> recorded_folders = {content_asset_files, candidate_profile_files};

// The recorded folder of that name; none for a folder whose files no row records.
const RecordedFolder* find_recorded_folder(std::string_view name);

// The files that rows record in one recorded folder. A file is recorded when a recorded
// path ends in its record folder's name and its own name, so paths written before the data
// folder moved still count.
class RecordedFiles {
public:
    // None when the store has no table `folder.table` (a store older than it), so no row can
    // say which files belong; a failure to read gives the store's text. Requires: the caller
    // holds the store's write lock or reads a store no one writes, so no file is half way
    // between being written and being recorded.
    static Result<std::optional<RecordedFiles>> read(Database& connection, const RecordedFolder& folder);

    bool records(const std::string& record_folder, const std::string& file) const;
    // Whether any recorded path names a file in `record_folder`.
    bool names_folder(const std::string& record_folder) const;

private:
    std::set<std::pair<std::string, std::string>> m_names;  // (record folder name, file name)
};

}  // namespace tovik::store
