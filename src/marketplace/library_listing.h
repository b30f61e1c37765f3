#pragma once
// The task library as its page lists it, and the removal of a release from it. Each
// operation runs on the caller's connection.

#include <cstdint>
#include <string_view>
#include <vector>

#include "records/marketplace/library_views.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::marketplace {

// The built-in starters in catalogue order, then every stored release that is not
// 'deleted', most recently updated first. A stored text that does not read or fails the
// package check is listed as "incompatible" rather than failing the list; a
// 'publisher_restricted' row keeps that status. Fails only with the store's text. Reads
// every listed package text: the library holds the user's own releases, not a history.
Result<std::vector<records::LibraryEntry>> list_task_marketplace(store::Database& connection);

// Marks the private or downloaded release 'deleted' at `now` in one guarded UPDATE (no
// transaction of its own); removing it again succeeds and renews the time. Installed
// workers, receipts and installations stay. Fails with "Only tasks in your private
// library can be removed." when no such row exists, or the store's text.
Result<> remove_marketplace_task(store::Database& connection, std::string_view id, uint32_t version, int64_t now);

}  // namespace tovik::marketplace
