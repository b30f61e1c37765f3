#pragma once
// Steps of the upgrade list whose work belongs to the areas: the built-in task templates
// and their content migrations (the workers area's), the raw-title back-fill (the items
// area's), the application queue's migrations 49 and 50 (the jobs area's), and the one whose
// work does not exist yet: the buyer listing watch. Each is called at its fixed place in
// the list. Until its work exists a step changes nothing and records no migration version,
// so every file upgraded meanwhile receives the whole step, guarded by its version, the
// first time the real step runs.

#include <initializer_list>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::upgrade {

// Every call: the raw-title back-fill of worker_results (cleaned titles).
Result<> backfill_raw_titles(store::Database& connection);
// Every call: the built-in template definitions seeded into
// responsibility_template_definitions.
Result<> seed_template_definitions(store::Database& connection);
// The guarded content migrations of the built-in templates, in the given order:
// 4 and 5 (Reddit research worker), 34 to 37 (buyer), 41 to 48 and 51 (job assistant),
// 49 and 50 (the application queue's connector classification and guided-apply batches,
// the jobs area's).
Result<> apply_content_migrations(store::Database& connection, std::initializer_list<int> versions);
// Migration 52, stable_task_starter_identity.
Result<> apply_stable_task_starter_identity(store::Database& connection);
// Migration 53, job_creator_scope.
Result<> apply_job_creator_scope(store::Database& connection);
// Migration 54, regional_buyer_listing_observations.
Result<> apply_regional_buyer_listing_observations(store::Database& connection);

}  // namespace tovik::upgrade
