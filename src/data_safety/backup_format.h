#pragma once
// What a backup is on disk: its identity ("backup-" and nanoseconds), its folder under
// "backups" in the data directory, the managed folders it copies and its manifest.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/result.h"

namespace tovik::data_safety {

inline constexpr const char* database_file = "tovik.sqlite";
inline constexpr const char* manifest_file = "manifest.json";
inline constexpr const char* backups_folder = "backups";
inline constexpr const char* invalid_identity_text = "Invalid backup identity";
inline constexpr const char* backup_scope =
    "Task data and managed files. Stored credentials and website sign-ins are excluded.";

// The managed folders of the data directory, in the order backups copy them.
inline constexpr std::array<std::string_view, 3> managed_folders = {"content-assets", "screenshots",
                                                                    "candidate-profiles"};

bool is_managed_folder(std::string_view name);

// 8 to 100 bytes, beginning "backup-", only ASCII letters, digits and "-".
bool is_backup_identity(std::string_view text);

// UTC now in nanoseconds since the Unix epoch; "Clock unavailable" when it does not fit
// a signed 64-bit number.
Result<std::int64_t> current_time_ns();

// "backup-" and current_time_ns() in decimal.
Result<std::string> new_backup_identity();

// The data directory's backups/identity, after the identity rule ("Invalid backup
// identity"), the data directory lookup and link checks of the data directory and
// "backups". Does not check that the folder exists.
Result<std::filesystem::path> backup_folder_for_identity(std::string_view identity);

}  // namespace tovik::data_safety
