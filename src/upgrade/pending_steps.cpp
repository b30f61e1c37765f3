#include "upgrade/pending_steps.h"

namespace tovik::upgrade {

Result<> backfill_raw_titles(store::Database&) {
    return {};
}

Result<> seed_template_definitions(store::Database&) {
    return {};
}

Result<> apply_content_migrations(store::Database&, std::initializer_list<int>) {
    return {};
}

Result<> apply_stable_task_starter_identity(store::Database&) {
    return {};
}

Result<> ensure_signed_bundle_members_table(store::Database&) {
    return {};
}

Result<> apply_library_publisher_provenance(store::Database&) {
    return {};
}

Result<> apply_job_creator_scope(store::Database&) {
    return {};
}

Result<> apply_regional_buyer_listing_observations(store::Database&) {
    return {};
}

}  // namespace tovik::upgrade
