#pragma once
// The releases saved in the local task library read back as the tasks they share: the one
// way installation, staging, export, the installation review and packs read a release.
// Reads on the caller's connection, inside its transaction if any; changes nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "library/saved_release.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::marketplace {

// The stored text of the 'active' release, none when there is no such row; the store's
// text on failure.
Result<std::optional<std::string>> read_active_release_text(store::Database& connection,
                                                            std::string_view package_id, uint32_t version);

// The 'active' release `package_id` version `version`, still matching its signed receipt
// when it has one, read as a checked task with the fingerprint of its stored text. Fails
// with "This library release is no longer available." (no such active row, or a store
// failure), the signed receipt's sentence, or the sentence of
// `library::read_portable_marketplace_task`.
Result<library::SavedRelease> load_active_library_release(store::Database& connection, std::string_view package_id,
                                                          uint32_t version);

// The same checks on a release text the caller has read itself (a pack member, say).
Result<library::SavedRelease> load_saved_release_task(store::Database& connection, std::string_view package_id,
                                                      uint32_t version, std::string_view package_json);

}  // namespace tovik::marketplace
