#pragma once
// Small questions about creative artifacts and a step's content input, asked on the
// caller's connection inside the caller's transaction.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::creative {

// One above the artifact's highest version number; 1 for an artifact without versions.
Result<std::int64_t> next_artifact_version_number(store::Database& connection, std::string_view artifact_id);

// False also when the artifact row does not exist.
Result<bool> artifact_has_media_type(store::Database& connection, std::string_view artifact_id,
                                     std::string_view media_type);

// Whether the artifact's current version holds content with this SHA-1; false when the
// artifact, its current version or that version's hash is missing (an old version
// without a hash counts as different content).
Result<bool> current_version_hash_matches(store::Database& connection, std::string_view artifact_id,
                                          std::string_view content_hash);

// The artifact the step uses now; none without a content input or without an artifact.
Result<std::optional<std::string>> current_step_artifact_id(store::Database& connection, std::string_view worker_id,
                                                            std::string_view plan_step_id);

}  // namespace tovik::creative
