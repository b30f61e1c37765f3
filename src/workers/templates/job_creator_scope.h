#pragma once
// Migration 53, job_creator_scope: job-application workers made by the assistant's
// interview get back the search scope chosen there (save, score or finish), in their steps
// and in their active plan, unless the user edited them since.

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::workers {

// Switches off the later job stages of every qualifying worker, keeps its candidate score
// step on (with the bound profile's criteria) only for the answer "score", supersedes the
// active plan with a 'job_scope_repair' version when anything changed, and records
// version 53 unless a worker was passed over for a live run (then the next upgrade tries
// again). Runs inside the upgrade list's immediate transaction, which holds the write
// lock, so it begins none of its own. Fails with the store's or the JSON writer's text.
Result<> migrate_job_creator_scope(store::Database& connection);

}  // namespace tovik::workers
