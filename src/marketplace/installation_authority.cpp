/*
 * Turns a worker id and an optional plan version into a prepared authority whose fields have been
 * compared with the verified signed release. The release is named by one of two rows, the worker's
 * own installation or its bundle membership. A signed plan binding, when there is one, then
 * chooses the version, and the receipt, library package and digests are checked for that version.
 * The effective variant runs the same load and compares the result with the worker's current row;
 * the active variant looks up the plan version first. A refusal is a failed Result, while an empty
 * optional means there is no signed installation.
 */
#include "marketplace/installation_authority.h"

#include <cstdint>

#include "marketplace/installation_records.h"
#include "marketplace/release_authority.h"
#include "marketplace/signed_release.h"
#include "store/sqlite/statement.h"
#include "support/crypto.h"

namespace tovik::marketplace {
namespace {

// Stored package ids carry this prefix and manifest ids are compared without it: the manifest id
// "abc" belongs to the stored id "hosted:abc".
constexpr std::string_view k_hosted_prefix = "hosted:";
constexpr const char* k_conflicting_records = "This Worker has conflicting installation records.";

// A worker's signed installation: its own installation row, or, for a task installed as
// a member of a signed bundle, its membership row, which names the parent's release and
// the member whose signed policy the task runs under.
struct Installation {
    std::string package_id;
    uint32_t package_version = 0;
    // None when the library row holds null; a membership row fills it from its package digest. An
    // installation without it loads only through a plan binding, which brings its own digest.
    std::optional<std::string> reviewed_digest;
    int64_t installed_at = 0;
    // Set from a membership row alone. It selects the member whose policy is taken from the
    // release.
    std::optional<std::string> member;
};

// No row is an empty optional and not a failure, since a bundled task has its row in the other
// table.
Result<std::optional<Installation>> read_library_installation(store::Database& connection,
                                                              std::string_view worker_id) {
    store::Statement statement = TRY(connection.prepare(
        "SELECT package_id,package_version,reviewed_digest,installed_at FROM task_library_installations "
        "WHERE worker_id=?1"));
    TRY(statement.bind_text(1, worker_id));
    if (!TRY(statement.step()))
        return std::optional<Installation>{};
    store::Row row = statement.row();
    Installation installation;
    installation.package_id = TRY(row.text(0));
    installation.package_version = TRY(row.optional_u32(1)).value_or(0);  // NOT NULL column
    installation.reviewed_digest = TRY(row.optional_text(2));
    installation.installed_at = TRY(row.integer(3));
    return std::optional<Installation>{std::move(installation)};
}

// The worker's signed bundle membership; a worker named by two memberships has no single
// release to run under.
Result<std::optional<Installation>> read_bundle_membership(store::Database& connection, std::string_view worker_id) {
    // Two rows are enough to tell a single membership from a conflict, so the query stops there.
    store::Statement statement = TRY(connection.prepare(
        "SELECT package_id,package_version,package_digest,installed_at,member_id FROM "
        "marketplace_signed_bundle_members WHERE child_task=?1 LIMIT 2"));
    TRY(statement.bind_text(1, worker_id));
    if (!TRY(statement.step()))
        return std::optional<Installation>{};
    store::Row row = statement.row();
    Installation membership;
    membership.package_id = TRY(row.text(0));
    membership.package_version = TRY(row.optional_u32(1)).value_or(0);  // NOT NULL column
    membership.reviewed_digest = TRY(row.text(2));
    membership.installed_at = TRY(row.integer(3));
    membership.member = TRY(row.text(4));
    // The columns are copied out before this second step, because stepping moves the statement off
    // the row they came from.
    if (TRY(statement.step()))
        return fail(k_conflicting_records);
    return std::optional<Installation>{std::move(membership)};
}

// Both tables are read even when the first has a row: a worker with a row in each is refused, and
// stopping early would hide that.
Result<std::optional<Installation>> read_installation(store::Database& connection, std::string_view worker_id) {
    std::optional<Installation> installation = TRY(read_library_installation(connection, worker_id));
    std::optional<Installation> membership = TRY(read_bundle_membership(connection, worker_id));
    if (installation && membership)
        return fail(k_conflicting_records);
    return installation ? std::move(installation) : std::move(membership);
}

// A bundle member's membership row never changes, so it is its own effective installation.
Result<std::optional<std::string>> read_effective_identity(store::Database& connection, std::string_view worker_id,
                                                           const records::PreparedAuthority& authority) {
    // A grant that names a member sends the check to the membership row, otherwise to the
    // effective installation. Both queries return id, version and digest in the same column order,
    // so one comparison serves either.
    bool member = authority.bundle_grant && authority.bundle_grant->member;
    store::Statement statement = TRY(connection.prepare(
        member ? "SELECT package_id,package_version,package_digest FROM marketplace_signed_bundle_members "
                 "WHERE child_task=?1 AND member_id=?2"
               : "SELECT package_id,package_version,reviewed_digest FROM marketplace_effective_installations "
                 "WHERE worker_id=?1"));
    TRY(statement.bind_text(1, worker_id));
    if (member)
        TRY(statement.bind_text(2, *authority.bundle_grant->member));
    // A refusal travels as text inside a successful Result, and an empty optional means the
    // identity matches. A failed Result here is left for errors of the read itself.
    if (!TRY(statement.step()))
        return std::optional<std::string>{"The installed task no longer exists."};
    store::Row row = statement.row();
    std::string package_id = TRY(row.text(0));
    auto version = TRY(row.optional_u32(1));
    auto digest = TRY(row.optional_text(2));
    // A null version or digest differs from any value, so an incomplete row is refused as well. An
    // authority prepared for version 2 through an older plan is refused here once the effective
    // row says version 3.
    if (package_id != authority.package_id || version != authority.package_version ||
        digest != authority.payload_digest)
        return std::optional<std::string>{
            "This installation no longer matches its signed task, review, or accepted license."};
    return std::optional<std::string>{};
}

}  // namespace

Result<std::optional<records::PreparedAuthority>> load_installation_authority(
    store::Database& connection, std::string_view worker_id, const std::optional<std::string>& plan_version_id,
    const records::TrustConfiguration& trust) {
    std::optional<Installation> installation = TRY(read_installation(connection, worker_id));
    if (!installation)
        return std::optional<records::PreparedAuthority>{};
    bool hosted = installation->package_id.starts_with(k_hosted_prefix);

    std::optional<SignedPlanBinding> binding;
    if (plan_version_id)
        binding = TRY(load_signed_plan_binding(connection, worker_id, *plan_version_id));
    // A hosted worker with bindings must name one of its saved plan versions. A saved version that
    // merely has no binding passes, and the installation row's own version and digest are used
    // below.
    if (!binding && hosted && TRY(signed_plan_binding_missing(connection, worker_id, plan_version_id)))
        return fail("This run needs a saved plan from its signed installation.");
    if (binding && binding->package_id != installation->package_id)
        return fail("The saved plan belongs to another signed installation.");
    // The binding's version wins over the installation's: with the installation at version 3 and
    // the plan bound to version 2, the receipt, package and manifest must all be those of version
    // 2.
    uint32_t version = binding ? binding->package_version : installation->package_version;

    // Without a receipt a local package is simply not a signed installation, while a hosted one is
    // refused. A local package that does have a receipt goes on, but its id lacks the prefix and
    // fails the identity check below.
    std::optional<SignedReceipt> receipt = TRY(read_signed_receipt_row(connection, installation->package_id, version));
    if (!receipt && !hosted)
        return std::optional<records::PreparedAuthority>{};
    if (!receipt)
        return fail("This marketplace task is missing its original signed receipt.");
    // Not wrapped in TRY: whatever makes this read fail is answered with the missing-package text.
    auto package = read_marketplace_package_row(connection, installation->package_id, version);
    if (!package)
        return fail(missing_library_package_error());
    // The digest must come from the same record as the version, or a plan bound to an older
    // release would be compared with the newer release's digest. An absent digest becomes empty
    // and is refused.
    std::string reviewed_digest = binding ? binding->payload_digest : installation->reviewed_digest.value_or("");
    if (reviewed_digest.empty())
        return fail("This signed task is missing its installation provenance. Restore its original release before "
                    "running it.");

    // The manifest is taken from the receipt only after verification under the trust passed in;
    // the stored rows are then measured against it.
    VerifiedRelease release = TRY(verify_signed_release_json(receipt->signed_json, trust));
    const records::ReleaseManifest& manifest = release.verified.manifest;
    if (installation->package_id != std::string(k_hosted_prefix) + manifest.package_id || version != manifest.version)
        return fail("The signed task's original release identity changed. Restore its original marketplace receipt.");
    // The hash is taken over the stored package text as it stands, so writing the same JSON back
    // with other spacing or key order would break the match. The binding's digests and creator
    // count only when a binding was found.
    bool consistent = support::sha256_hex(package->package_json) == manifest.digest &&
                      reviewed_digest == manifest.digest && receipt->review_digest == release.verified.digest &&
                      receipt->accepted_license_digest == manifest.license_digest &&
                      (!binding || (binding->review_digest == receipt->review_digest &&
                                    binding->license_digest == manifest.license_digest &&
                                    binding->creator_id == manifest.creator_id));
    if (!consistent)
        return fail("This installation no longer matches its signed task, review, or accepted license.");

    // A bundle member runs under the policy the release signs for that member, never under
    // the parent's: its origins, action types and capabilities are the member's own.
    ReleaseWorker release_worker = TRY(signed_release_worker_step_types(release, installation->member));
    records::PreparedAuthority authority;
    authority.worker_id = std::string(worker_id);
    authority.package_id = installation->package_id;
    authority.package_version = version;
    authority.release_id = manifest.release_id;
    authority.key_id = manifest.key_id;
    authority.payload_digest = manifest.digest;
    authority.review_digest = receipt->review_digest;
    authority.license_digest = manifest.license_digest;
    authority.origins = std::move(release_worker.origins);
    // This time comes from the installation row even when a binding chose another version.
    authority.installed_at = installation->installed_at;
    authority.signed_json = receipt->signed_json;
    // The review lookup reads the worker id and payload digest out of the authority, so both must
    // be filled in before this call.
    authority.local_review = TRY(load_current_website_review(connection, authority));
    authority.bundle_grant = std::move(release_worker.grant);
    // Runs last, when the review and the grant are in place, so that the authority is checked in
    // the form the caller receives.
    TRY(verify_authority_against_release(authority, trust));
    return std::optional<records::PreparedAuthority>{std::move(authority)};
}

Result<std::optional<records::PreparedAuthority>> load_effective_installation_authority(
    store::Database& connection, std::string_view worker_id, const std::optional<std::string>& plan_version_id,
    const records::TrustConfiguration& trust) {
    auto authority = TRY(load_installation_authority(connection, worker_id, plan_version_id, trust));
    if (!authority)
        return authority;
    // The refusal text becomes a failure here, so a caller sees one kind of refusal from both
    // checks.
    if (auto refusal = TRY(read_effective_identity(connection, worker_id, *authority)))
        return fail(*refusal);
    return authority;
}

Result<std::optional<records::PreparedAuthority>> load_active_installation_authority(
    store::Database& connection, std::string_view worker_id, const records::TrustConfiguration& trust) {
    store::Statement statement = TRY(connection.prepare("SELECT active_plan_version_id FROM workers WHERE id=?1"));
    TRY(statement.bind_text(1, worker_id));
    // Stays none for an unknown worker or a null active plan. The load still runs then: a hosted
    // worker with plan bindings is refused for lacking a saved plan, and one without bindings gets
    // its installation row's version.
    std::optional<std::string> plan_version_id;
    if (TRY(statement.step()))
        plan_version_id = TRY(statement.row().optional_text(0));
    return load_installation_authority(connection, worker_id, plan_version_id, trust);
}

}  // namespace tovik::marketplace
