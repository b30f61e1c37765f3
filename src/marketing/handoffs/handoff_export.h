#pragma once
// The download of an approved bundle as one ZIP in the Downloads folder: copy.txt, then
// each approved image or video as media/NN-kind.ext, every file proven to be the approved
// version (inside the media folder, of its stored type, within its size, matching its
// fingerprint), and the bundle read again under the store's write lock just before the
// finished file takes its name.

#include <filesystem>
#include <functional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "records/marketing/handoff_records.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::marketing::handoffs {

// Where an export has got to, for tests that stop it there: the unnamed file exists, the
// copy is written, a media member is written, the archive is on disk, the bundle was read
// again, the file has its name.
enum class ExportStage { created, copy_written, media_written, synced, rechecked, named };
using ExportObserver = std::function<void(ExportStage)>;

// Answers {fileName, mediaCount}. The archive is written to a file without a name in
// `downloads` (so an export that fails or is killed leaves nothing) and linked under
// "Tovik-handoff_<ms>_<counter>.zip" only once whole, never over an existing file.
// `connection` comes from the marketing opener and is outside any transaction.
Result<nlohmann::json> export_marketing_handoff(store::Database& connection, const std::filesystem::path& media_folder,
                                                const std::filesystem::path& downloads,
                                                const records::ExportSource& source,
                                                const ExportObserver& observe = {});

}  // namespace tovik::marketing::handoffs
