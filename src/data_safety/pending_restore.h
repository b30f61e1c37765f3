#pragma once
// A restore that the user asked for before the last exit, applied before anything opens
// the database.

#include "support/result.h"

namespace tovik::data_safety {

// Succeeds when no restore is pending. This build cannot apply a restore yet, so a
// pending request ("pending-restore.json" in the data directory) is left untouched and
// the start stops with a sentence saying so, before the database is opened.
Result<> apply_pending_restore();

}  // namespace tovik::data_safety
