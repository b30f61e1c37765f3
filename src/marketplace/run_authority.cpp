#include "marketplace/run_authority.h"

#include "marketplace/action_snapshots.h"
#include "marketplace/frozen_run_authority.h"
#include "marketplace/installation_authority.h"
#include "marketplace/installation_records.h"
#include "marketplace/trust_configuration.h"
#include "store/sqlite/query.h"

namespace tovik::marketplace {

Result<std::optional<RunAuthority>> freeze_run_marketplace_authority(
    store::Database& connection, std::string_view run_id, const std::optional<records::PreparedAuthority>& prepared) {
    records::TrustConfiguration trust = TRY(load_marketplace_trust_configuration());
    return freeze_or_confirm_run_authority(connection, run_id, prepared, trust, FreezeMode::run_creation);
}

Result<std::optional<RunAuthority>> load_or_freeze_marketplace_run_authority(store::Database& connection,
                                                                             std::string_view run_id) {
    records::TrustConfiguration trust = TRY(load_marketplace_trust_configuration());
    if (std::optional<RunAuthority> frozen = TRY(load_frozen_run_authority(connection, run_id, trust))) {
        TRY(check_run_action_snapshots(connection, run_id, frozen->allowed_origins, frozen->grant,
                                       frozen->payload_digest));
        return frozen;
    }
    RunPlanIdentity identity = TRY(load_run_plan_identity(connection, run_id));
    std::optional<records::PreparedAuthority> expected =
        TRY(load_installation_authority(connection, identity.worker_id, identity.plan_version_id, trust));
    return freeze_or_confirm_run_authority(connection, run_id, expected, trust, FreezeMode::plain);
}

namespace {

// The innermost look of this thread, if any.
thread_local RunAuthorityLook* t_look = nullptr;

}  // namespace

RunAuthorityLook::RunAuthorityLook(std::string_view run_id, Answer earlier)
    : m_outer(t_look), m_run_id(run_id), m_answer(std::move(earlier)) {
    t_look = this;
}

RunAuthorityLook::~RunAuthorityLook() { t_look = m_outer; }

Result<std::optional<RunAuthority>> check_signed_run_website_permission(store::Database& connection,
                                                                        std::string_view run_id) {
    auto look_now = [&]() -> Result<std::optional<RunAuthority>> {
        records::TrustConfiguration trust = TRY(load_marketplace_trust_configuration());
        return load_run_website_authority(connection, run_id, trust);
    };
    RunAuthorityLook* look = t_look;
    if (!look || look->m_run_id != run_id)
        return look_now();
    if (!look->m_answer)
        look->m_answer = look_now();
    return *look->m_answer;
}

Result<std::optional<browser::ScopeAuthority>> signed_release_browser_authority(store::Database& connection,
                                                                                std::string_view run_id) {
    auto authority = TRY(check_signed_run_website_permission(connection, run_id));
    if (!authority)
        return std::optional<browser::ScopeAuthority>{};
    return std::optional<browser::ScopeAuthority>(
        browser::ScopeAuthority{authority->authority_id, authority->allowed_origins, std::nullopt});
}

namespace {

// What a run that is not signed is checked by at every step, in one read: whether it has a
// frozen authority, its worker, that worker's active plan version and whether the worker
// has an installation or a bundle membership to read at all.
struct RunAuthorityPlace {
    bool frozen = false;
    std::string worker_id;
    std::optional<std::string> active_plan_version_id;
    bool installed = false;
};

Result<RunAuthorityPlace> read_run_authority_place(const store::Row& row) {
    return RunAuthorityPlace{TRY(row.boolean(0)), TRY(row.text(1)), TRY(row.optional_text(2)), TRY(row.boolean(3))};
}

Result<std::optional<RunAuthority>> refuse_older_signed_run(
    const std::optional<records::PreparedAuthority>& installation) {
    if (!installation)
        return std::optional<RunAuthority>{};
    return fail("This older signed run has no frozen website permissions. Review and retry or continue it to "
                "revalidate its original release.");
}

}  // namespace

Result<std::optional<RunAuthority>> load_run_website_authority(store::Database& connection, std::string_view run_id,
                                                               const records::TrustConfiguration& trust) {
    // Only the worker and its active plan version are needed for a run that is not signed:
    // it passes this check at every step, and reading its plan snapshot would make each
    // step cost its plan's length.
    auto place = TRY(store::query_row(
        connection,
        "SELECT EXISTS(SELECT 1 FROM marketplace_run_authorities a WHERE a.run_id=r.id),r.worker_id,"
        "w.active_plan_version_id,EXISTS(SELECT 1 FROM task_library_installations i WHERE i.worker_id=r.worker_id) "
        "OR EXISTS(SELECT 1 FROM marketplace_signed_bundle_members m WHERE m.child_task=r.worker_id) "
        "FROM worker_runs r LEFT JOIN workers w ON w.id=r.worker_id WHERE r.id=?1",
        read_run_authority_place, run_id));
    // A worker with neither an installation nor a membership has no installation authority
    // (the installation read answers none), so nearly every run reads nothing more.
    if (place && !place->frozen && !place->installed)
        return std::optional<RunAuthority>{};
    if (place && !place->frozen)
        return refuse_older_signed_run(
            TRY(load_installation_authority(connection, place->worker_id, place->active_plan_version_id, trust)));
    if (std::optional<RunAuthority> frozen = TRY(load_frozen_run_authority(connection, run_id, trust)))
        return frozen;
    std::string worker_id = TRY(load_run_worker_id(connection, run_id));
    return refuse_older_signed_run(TRY(load_active_installation_authority(connection, worker_id, trust)));
}

Result<std::optional<records::PreparedAuthority>> load_worker_marketplace_authority(store::Database& connection,
                                                                                    std::string_view worker_id) {
    records::TrustConfiguration trust = TRY(load_marketplace_trust_configuration());
    return load_active_installation_authority(connection, worker_id, trust);
}

}  // namespace tovik::marketplace
