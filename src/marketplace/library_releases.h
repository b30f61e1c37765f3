#pragma once
// Reading a release of the local task library back as the task it shares: the saved text,
// checked against its signed receipt when it has one, read and checked as a package.

#include <cstdint>
#include <string_view>

#include "library/saved_release.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::marketplace {

// The task and package digest of the 'active' release `package_id` at `version`. Fails
// with "This library release is no longer available." (no such active row, or a store
// error), the signed receipt check's sentence, or the sentences of
// `library::read_portable_marketplace_task`. Reads on the caller's connection.
Result<library::SavedRelease> load_active_library_release(store::Database& connection, std::string_view package_id,
                                                          uint32_t version);

// The same checks on a release text the caller has read itself (under conditions of its
// own, such as a pack member's).
Result<library::SavedRelease> load_saved_release_task(store::Database& connection, std::string_view package_id,
                                                      uint32_t version, std::string_view package_json);

}  // namespace tovik::marketplace
