/*
 * Forwards steps of the upgrade list to the items, jobs and workers areas, so that the list can
 * call them through one header. Each function hands on the connection and returns the area's
 * result unchanged; only apply_content_migrations chooses between areas.
 */
#include "upgrade/pending_steps.h"

#include "items/listings/buyer_listing_watch.h"
#include "items/listings/listing_title.h"
#include "jobs/queue_migrations.h"
#include "workers/templates/job_creator_scope.h"
#include "workers/templates/template_migrations.h"

namespace tovik::upgrade {

Result<> backfill_raw_titles(store::Database& connection) {
    return items::backfill_raw_titles(connection);
}

Result<> seed_template_definitions(store::Database& connection) {
    return workers::seed_template_definitions(connection);
}

Result<> apply_content_migrations(store::Database& connection, std::initializer_list<int> versions) {
    // Runs in the caller's order and stops at the first failure, leaving later versions uncalled.
    // For {48, 49, 51}, 48 and 51 go to the workers area with their number, and 49 to the jobs
    // area.
    for (int version : versions) {
        if (version == 49)
            TRY(jobs::apply_connector_classification_migration(connection));
        else if (version == 50)
            TRY(jobs::apply_guided_apply_batches_migration(connection));
        else
            TRY(workers::apply_template_content_migration(connection, version));
    }
    return {};
}

Result<> apply_stable_task_starter_identity(store::Database& connection) {
    return workers::apply_stable_task_starter_identity(connection);
}

Result<> apply_job_creator_scope(store::Database& connection) {
    return workers::migrate_job_creator_scope(connection);
}

Result<> apply_regional_buyer_listing_observations(store::Database& connection) {
    return items::apply_regional_buyer_listing_observations(connection);
}

}  // namespace tovik::upgrade
