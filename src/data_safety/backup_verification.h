#pragma once
// Verifying a backup folder: its manifest, every listed file byte for byte, nothing more
// on disk than the manifest lists, and a sound task database. Only reads.

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "support/result.h"

namespace tovik::data_safety {

// Reads and checks "manifest.json" of `folder` against `identity` (at most 16 MiB,
// version 1, its own id, a files array and an integer createdAt). Answers the parsed
// manifest or the first failed check's sentence.
Result<nlohmann::json> read_backup_manifest(const std::filesystem::path& folder, std::string_view identity);

// Adds the canonical relative text of every file under folder/relative to `found`
// (the top-level "manifest.json" excepted). Fails on a link inside ("Backup contains a
// symbolic link."), on a top-level folder other than the managed ones ("Unexpected
// backup directory.") and with the file system's text.
Result<> collect_backup_files(const std::filesystem::path& folder, const std::filesystem::path& relative,
                              std::set<std::string>& found);

// The checks of verify_local_backup that need no file's bytes: every file the manifest
// `read_backup_manifest` answered lists is in place, a regular file of its listed size,
// and the database is among them. Answers the first failure's text, as verification
// would. Costs one look at each listed file's attributes. Takes no lock.
Result<> check_listed_files_in_place(const std::filesystem::path& folder, const nlohmann::json& manifest);

// Every check of a backup, in order; answers the manifest or the first failure's text.
// Takes no lock.
Result<nlohmann::json> verify_local_backup(const std::filesystem::path& folder, std::string_view identity);

}  // namespace tovik::data_safety
