#pragma once
// Replacing a job-application worker's older employer-board readers, as the user reviewed
// them in its detail's offer, by the board reader: one new active plan version.

#include <string_view>

#include "records/workers/worker_detail.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::workers {

// In one immediate transaction: the offer is computed afresh and must carry exactly
// `reviewed_digest`; every board's link reader is rewritten to read the board's openings
// with its role and limit, its title filter is switched off and its filter node removed
// (what followed the filter now follows the reader), and the changed plan, once checked,
// becomes the active version with source "employer_board_upgrade". Answers the worker's
// detail read just before the commit. Fails, changing nothing, with "This task changed.
// Reopen its plan to review the current employer boards.", "The collection step changed.
// Review the task before upgrading.", the plan check's text or the store's text.
// Requires: no transaction open on `connection`.
Result<records::WorkerDetail> upgrade_employer_boards(store::Database& connection, std::string_view worker_id,
                                                      std::string_view reviewed_digest);

}  // namespace tovik::workers
