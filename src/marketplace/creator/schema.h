#pragma once
// The tables of a creator's saved submissions: one immutable request per local library
// version, the later contents of a request the service never received, and the receipt.

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::marketplace::creator {

// task_marketplace_submissions with task_marketplace_submission_immutable and
// task_marketplace_submissions_history; task_marketplace_submission_revisions with
// task_marketplace_submission_revision_head and
// task_marketplace_submission_revision_immutable.
Result<> ensure_marketplace_submission_tables(store::Database& connection);

}  // namespace tovik::marketplace::creator
