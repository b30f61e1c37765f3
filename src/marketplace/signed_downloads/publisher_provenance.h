#pragma once
// Migration 55, library_publisher_provenance: which workers keep a marketplace publisher's
// licence. A worker installed from a downloaded or hosted release, or as a child of a signed
// bundle, is the publisher's (the view marketplace_publisher_workers); a worker installed
// from the marketplace before this computer kept installation records is held as the
// publisher's too (marketplace_legacy_worker_holds). Private releases published from
// either kind are restricted, as they would pass the publisher's work off as the user's.

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::marketplace {

// Runs once, while version 55 is unrecorded, inside the savepoint library_provenance on
// the caller's transaction: the index marketplace_install_activity, the view, the holds
// table filled from the "marketplace_task_installed" activity of workers that have no
// installation record, the private releases of publisher or held workers set to
// 'publisher_restricted', and the version recorded. On failure the savepoint is rolled
// back and released, and the store's text is answered.
Result<> apply_library_publisher_provenance(store::Database& connection);

}  // namespace tovik::marketplace
