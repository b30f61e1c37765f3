#pragma once
// The saved backups as the settings page shows them, and the removal of one.

#include <filesystem>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "support/result.h"

namespace tovik::data_safety {

// Every backup folder under "backups", newest first (by the manifest's createdAt; an
// unreadable manifest sorts as 0 and is listed with its error), each with the reasons
// why restoring or removing it is blocked. A backup one of whose listed files is missing
// or of another size carries its own restore reason ("This backup cannot be restored. "
// and the verification's text), which goes before the one shared by every backup.
// Reads manifests and each listed file's attributes, checks no digests.
// Requires: the caller holds DataSafetyLock.
Result<nlohmann::json> list_local_backups(const std::filesystem::path& data_dir);

// Removes backups/id with everything in it (links inside are removed as links), unless a
// waiting restore needs it: first renamed to "backups/.removing-{id}", which the list skips
// and the next start removes, then removed, then "backups" is flushed. Requires: the caller holds
// DataSafetyLock.
Result<> delete_local_backup(const std::filesystem::path& data_dir, std::string_view id);

}  // namespace tovik::data_safety
