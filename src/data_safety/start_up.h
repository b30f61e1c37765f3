#pragma once
// What a start that holds the single-instance lock does with the data directory before
// anything opens the store.

#include "data_safety/pending_restore.h"
#include "support/result.h"

namespace tovik::data_safety {

// Removes the work folders that interrupted backups, imports and restore preparations
// left behind, then applies a waiting restore, its waits going through `waits`, and then,
// with no restore recorded any more, removes the rollback folders of finished restores
// but the latest (rollback_retention.h). Answers as
// apply_pending_restore does: a failure means the start must stop and leave every file for
// the next one. Main thread, at start-up, with the instance lock held.
Result<> prepare_data_directory(const StartWait& waits = wait_unannounced);

}  // namespace tovik::data_safety
