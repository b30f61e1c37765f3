#pragma once
// The checks a live run passes before it is written: a signed task's steps against its
// release authority, and the drafting steps' setup (document preparation, the drafting
// account of an installed task, seller messages), checked again with the run's id inside
// the transaction that creates it. They read and change nothing.

#include <string>
#include <string_view>
#include <vector>

#include "records/workers/worker_records.h"
#include "runs/start/live_run_request.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::runs {

// Every enabled step of a signed task (its settings merged with the test setup for the
// step under test) must be permitted by the release and reach only its websites. Fails
// with "The task's website settings are unreadable.", the merge's text or the authority's
// sentence; succeeds at once for a task that is not a signed installation.
Result<> check_signed_task_steps(store::Database& connection, const LiveRunRequest& request,
                                 const std::vector<records::WorkerStep>& steps);

// The selected drafting steps that are checked again inside the run's transaction.
struct DraftingStarts {
    std::vector<records::WorkerStep> drafting;        // document preparation of an installed task
    std::vector<records::WorkerStep> seller_messages;  // "prepare_marketplace_messages"
};

// Document preparation needs a ready career profile; unless the run is an isolated test,
// an installed task's document steps need their drafting account ("{label}: {refusal}");
// seller-message steps need their setup. Fails with the first sentence.
Result<DraftingStarts> check_drafting_before_start(store::Database& connection, const LiveRunRequest& request,
                                                   const std::vector<records::WorkerStep>& selected);

// The drafting checks again, for the run just inserted. Requires: the run's transaction.
Result<> recheck_drafting_for_run(store::Database& connection, std::string_view worker_id, std::string_view run_id,
                                  const DraftingStarts& starts);

}  // namespace tovik::runs
