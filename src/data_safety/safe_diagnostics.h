#pragma once
// A diagnostic summary that is safe to share: the version, the store's health and the
// row counts of a few core tables, and nothing a person wrote or connected.

#include <filesystem>

#include <nlohmann/json_fwd.hpp>

#include "support/result.h"

namespace tovik::data_safety {

// {"appVersion","counts":{...},"databaseHealthy","includesPrivateContent":false,
// "platform":"linux"} from a read-only connection of its own to `tovik.sqlite` in
// `data_dir` (5-second wait on a locked store). Any store failure is its text; no
// partial summary. Changes nothing; takes no data-safety lock.
Result<nlohmann::json> read_safe_diagnostics(const std::filesystem::path& data_dir);

}  // namespace tovik::data_safety
