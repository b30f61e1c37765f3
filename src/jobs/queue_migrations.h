#pragma once
// The two data migrations of the application queue, each run once and recorded in
// tovik_schema_migrations: 49 gives every queued job and its attempts the connector of
// its job board; 50 gathers the attempts each run already made into its guided-apply
// batch.

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::jobs {

// Migration 49, job_application_connector_classification. Without a transaction of its
// own: the version is recorded only after every row was written, so a run that stopped
// half-way is repeated whole and writes the same values again. Fails with the store's
// text.
Result<> apply_connector_classification_migration(store::Database& connection);

// Migration 50, guided_apply_batches: `ensure_job_application_batch` for every worker and
// run with attempts, then the version. Without a transaction of its own; a repeated run
// adds only what is missing. Fails with the store's or the batch's text.
Result<> apply_guided_apply_batches_migration(store::Database& connection);

}  // namespace tovik::jobs
