/*
 * Binds a run to the release authority it was prepared with, by storing that authority as text
 * under its own SHA-256 and proving on each load that text, run and release still agree. Freezing
 * first confirms that the installed authority equals the one the caller prepared, then returns the
 * run's stored row after checking it, or writes a new one. Writing and loading use the same plan
 * digest, so a plan snapshot that changes after the freeze makes the load fail.
 */
#include "marketplace/frozen_run_authority.h"

#include "marketplace/action_snapshots.h"
#include "marketplace/installation_authority.h"
#include "marketplace/installation_records.h"
#include "store/time_and_ids/clock.h"
#include "store/sqlite/statement.h"
#include "support/crypto.h"

namespace tovik::marketplace {
namespace {

// The row as stored, before any check. `authority_id` must be the SHA-256 of `authority_json`, and
// the worker and plan columns repeat values that are also inside that text.
struct StoredAuthority {
    std::string worker_id;
    std::optional<std::string> plan_version_id;
    std::string authority_id;
    std::string authority_json;
};

Result<std::optional<StoredAuthority>> read_stored_authority(store::Database& connection, std::string_view run_id) {
    store::Statement statement = TRY(connection.prepare(
        "SELECT worker_id,plan_version_id,authority_id,authority_json,created_at FROM marketplace_run_authorities "
        "WHERE run_id=?1"));
    TRY(statement.bind_text(1, run_id));
    if (!TRY(statement.step()))
        return std::optional<StoredAuthority>{};
    store::Row row = statement.row();
    StoredAuthority stored;
    stored.worker_id = TRY(row.text(0));
    stored.plan_version_id = TRY(row.optional_text(1));
    stored.authority_id = TRY(row.text(2));
    stored.authority_json = TRY(row.text(3));
    // The value is not kept; reading it lets a failure on this column stop the load.
    TRY(row.integer(4));
    return std::optional<StoredAuthority>{std::move(stored)};
}

// The digest of the run's plan snapshot; a run without one hashes the empty text.
std::string plan_digest(const RunPlanIdentity& identity) {
    return support::sha256_hex(identity.plan_json_snapshot.value_or(""));
}

bool belongs_to_run(const records::FrozenAuthority& frozen, const StoredAuthority& stored,
                    const RunPlanIdentity& identity, std::string_view run_id) {
    // Layout 1 may not carry a local review, and layout 2 is accepted with or without one. Any
    // other number, such as 3, is refused.
    bool layout_ok = (frozen.schema_version == 1 && !frozen.release.local_review) || frozen.schema_version == 2;
    // Worker and plan version are compared twice, once from the columns and once from the text, so
    // a change to either copy alone is noticed. For a run without a plan version both copies must
    // be empty too.
    return layout_ok && frozen.run_id == run_id && stored.worker_id == identity.worker_id &&
           frozen.release.worker_id == identity.worker_id && stored.plan_version_id == identity.plan_version_id &&
           frozen.plan_version_id == identity.plan_version_id && frozen.plan_digest == plan_digest(identity);
}

// Does not look for an existing row; the caller has done that and has finished its checks.
Result<RunAuthority> insert_frozen_authority(store::Database& connection, const RunPlanIdentity& identity,
                                             std::string_view run_id, records::PreparedAuthority release) {
    records::FrozenAuthority frozen;
    frozen.schema_version = release.local_review ? 2 : 1;
    frozen.run_id = std::string(run_id);
    frozen.plan_version_id = identity.plan_version_id;
    frozen.plan_digest = plan_digest(identity);
    frozen.captured_at = store::now_ms();
    frozen.release = std::move(release);
    std::string text = records::write_frozen_authority_json(frozen);
    // The id is the hash of exactly the text that is bound below. Loading hashes the stored text
    // again, so writing the JSON a second time or altering it after this line could leave a row
    // that no longer loads.
    std::string authority_id = support::sha256_hex(text);
    store::Statement statement = TRY(connection.prepare(
        "INSERT INTO marketplace_run_authorities(run_id,worker_id,plan_version_id,authority_id,authority_json,"
        "created_at) VALUES(?1,?2,?3,?4,?5,?6)"));
    TRY(statement.bind_all(run_id, identity.worker_id, identity.plan_version_id, authority_id, text,
                           frozen.captured_at));
    TRY(statement.run());
    return make_run_authority(std::move(frozen), identity.worker_id, std::move(authority_id));
}

}  // namespace

Result<std::optional<RunAuthority>> load_frozen_run_authority(store::Database& connection, std::string_view run_id,
                                                              const records::TrustConfiguration& trust) {
    std::optional<StoredAuthority> stored = TRY(read_stored_authority(connection, run_id));
    if (!stored)
        return std::optional<RunAuthority>{};
    // The size is tested first, so an oversized text is neither hashed nor parsed. Parsing waits
    // until the checksum has matched.
    if (stored->authority_json.size() > k_largest_authority_text ||
        support::sha256_hex(stored->authority_json) != stored->authority_id)
        return fail("The frozen marketplace authority checksum is invalid.");
    auto frozen = records::read_frozen_authority(stored->authority_json);
    if (!frozen)
        return fail("The frozen marketplace authority is unreadable.");
    // The identity is read from the run as it is now, which is what makes a later change of
    // worker, plan version or plan snapshot show up in the comparison.
    RunPlanIdentity identity = TRY(load_run_plan_identity(connection, run_id));
    if (!belongs_to_run(*frozen, *stored, identity, run_id))
        return fail("The run no longer matches its frozen marketplace task and plan identity.");
    RunAuthority authority = make_run_authority(std::move(*frozen), stored->worker_id, stored->authority_id);
    // This refers into `authority`, so `authority` may be moved out only in the final return,
    // after the last check that uses `release`.
    const records::PreparedAuthority& release = authority.frozen.release;
    TRY(verify_authority_against_release(release, trust));
    if (authority.grant)
        TRY(check_run_action_snapshots(connection, run_id, authority.allowed_origins, authority.grant,
                                       authority.payload_digest));
    TRY(check_local_review_plan(release, identity.plan_version_id));
    if (release.local_review)
        TRY(check_local_review_receipt(connection, *release.local_review));
    return std::optional<RunAuthority>{std::move(authority)};
}

Result<std::optional<RunAuthority>> freeze_or_confirm_run_authority(
    store::Database& connection, std::string_view run_id, const std::optional<records::PreparedAuthority>& expected,
    const records::TrustConfiguration& trust, FreezeMode mode) {
    RunPlanIdentity identity = TRY(load_run_plan_identity(connection, run_id));
    std::optional<records::PreparedAuthority> current =
        mode == FreezeMode::run_creation
            ? TRY(load_effective_installation_authority(connection, identity.worker_id, identity.plan_version_id,
                                                        trust))
            : TRY(load_installation_authority(connection, identity.worker_id, identity.plan_version_id, trust));
    // Two missing authorities are equal, and one missing is a difference. The order matters:
    // `*current` is read only once both are known to be present. Otherwise the written forms are
    // compared, so a difference in any written field counts.
    bool same = expected.has_value() == current.has_value() &&
                (!expected ||
                 records::write_prepared_authority(*expected) == records::write_prepared_authority(*current));
    if (!same)
        return fail("The installed release changed during run preparation. Review its original permissions again.");

    // An existing row wins over the installed authority: it is checked and returned, never
    // rewritten. A caller that prepared no authority cannot turn such a run into an unsigned one.
    if (std::optional<RunAuthority> frozen = TRY(load_frozen_run_authority(connection, run_id, trust))) {
        if (!expected)
            return fail("This signed run cannot lose its original website authority.");
        if (frozen->release_digest != prepared_release_hash(*expected))
            return fail("The original release differs from this run's frozen authority.");
        // Loading checks the snapshots only when there is a grant. Here they are checked in either
        // case, so a run without a grant is covered too.
        TRY(check_run_action_snapshots(connection, run_id, frozen->allowed_origins, frozen->grant,
                                       frozen->payload_digest));
        return frozen;
    }
    // `same` held above, so `expected` is empty here as well and the task is unsigned.
    if (!current)
        return std::optional<RunAuthority>{};
    // Both checks come before the insert, so a failure leaves no row behind. `current` is moved
    // from only in the last line, after its final use.
    TRY(check_local_review_plan(*current, identity.plan_version_id));
    TRY(check_run_action_snapshots(connection, run_id, allowed_origins(*current), current->bundle_grant,
                                   current->payload_digest));
    return std::optional<RunAuthority>{TRY(insert_frozen_authority(connection, identity, run_id, std::move(*current)))};
}

}  // namespace tovik::marketplace
