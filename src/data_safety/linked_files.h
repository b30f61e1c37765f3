#pragma once
// The files of a data folder that have a second name shared with another folder, as a folder
// copied with its links (`cp -al`) keeps them: its lock files, its store and the files beside
// the store. Each is refused by name where it is opened; a start looks at them all first, so
// that a person told what to do is told it once, for every such file.

#include <filesystem>
#include <string>
#include <vector>

#include "support/result.h"

namespace tovik::data_safety {

// Fails, when more than one file of the data folder `data_dir` has a second name (a hard
// link, or a symbolic link to a file elsewhere), with linked_files_text naming them all:
// the lock files ("*.lock" in the folder and beside the store's real file, and the writers'
// queue), the store's file and the files SQLite opens beside it. One such file alone is left
// to its own refusal, which names it. Writes nothing. Any thread.
Result<> refuse_data_folder_with_linked_files(const std::filesystem::path& data_dir);

// The sentence for `lock_files` and `store_files` of the data folder `data_dir`, all with a
// second name: it names every one and says what to do, to copy the folder without links or,
// while no Tovik uses it, to delete the lock files and replace the store's files by copies.
std::string linked_files_text(const std::filesystem::path& data_dir,
                              const std::vector<std::filesystem::path>& lock_files,
                              const std::vector<std::filesystem::path>& store_files);

}  // namespace tovik::data_safety
