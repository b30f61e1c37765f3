#pragma once
// The signed bundle membership of tasks installed with a signed bundle release: one row
// per included task, naming the parent worker, the release and the exact callable version
// of the child that the parent may call. Rows are immutable, go with their parent worker,
// and keep the release's receipt from being removed while that parent exists.

#include <cstdint>
#include <string_view>

#include "library/installed_bundle_calls.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::marketplace {

// Creates marketplace_signed_bundle_members and its three triggers when missing.
Result<> ensure_signed_bundle_members_table(store::Database& connection);

// The writer of `SignedBundleMember`: for a hosted release ("hosted:" identity) one row
// per member of `members` and the activity "marketplace_task_installed" on the parent;
// nothing for any other identity or an empty map. On the caller's transaction; fails
// with the store's text.
Result<> write_signed_bundle_members(store::Database& connection, std::string_view parent_worker_id,
                                     std::string_view package_id, uint32_t version, std::string_view package_digest,
                                     const library::InstalledChildren& members);

}  // namespace tovik::marketplace
