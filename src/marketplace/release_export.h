#pragma once
// Exporting one of the user's own library releases as a single-task package file: the
// stored text byte for byte, so the file's SHA-256 is the digest the user reviewed.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::marketplace {

// The text of release `package_id`@`version` to export. Requires an active, readable
// private release whose digest is exactly `reviewed_digest`, read twice so a change
// between the reads is caught; at most 1 MiB. Fails with the loader's sentence, "Export a
// task version you created. A marketplace download must retain its original signature and
// license.", "This release changed since you reviewed it. Open its details again before
// exporting.", "This release is no longer available.", "This task package exceeds the
// 1 MiB marketplace limit. Reduce its embedded content before sharing." or "This release
// changed during export. Review it again.". Reads on the caller's connection, no
// transaction.
Result<std::string> check_release_export_rules(store::Database& connection, std::string_view package_id,
                                               uint32_t version, std::string_view reviewed_digest);

// The export itself: the rules above, then a new "….tovik-task.json" file in the Downloads
// folder (`platform::DownloadsFolder`, whose sentences it answers). Answers {"digest",
// "fileName", "path"}.
Result<nlohmann::json> export_marketplace_release(store::Database& connection, std::string_view package_id,
                                                  uint32_t version,
                                                  std::string_view reviewed_digest);

// The answer of a file export: the digest, the file's name and its full path (characters
// that are not valid Unicode replaced).
nlohmann::json exported_file_answer(std::string_view digest, const std::filesystem::path& path);

}  // namespace tovik::marketplace
