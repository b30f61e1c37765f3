/*
 * Reads the signed release behind a saved plan back from the store, verifies it again and compares
 * it with what the plan recorded. A binding is either given by the caller and checked against its
 * receipt, or built from the worker's installation row; it then supplies the identity text and the
 * row for a restored plan version. Both readers verify the receipt's signed text on every call,
 * with the caller's keys or the loaded ones. No function here begins a transaction, so the two
 * writes of a restore are atomic only inside one the caller holds.
 */
#include "marketplace/signed_plan_release.h"

#include <nlohmann/json.hpp>

#include "marketplace/saved_signed_release.h"
#include "marketplace/signed_release.h"
#include "marketplace/trust_configuration.h"
#include "store/sqlite/statement.h"

namespace tovik::marketplace {

Result<BoundSignedRelease> verify_bound_signed_release(store::Database& connection, const SignedPlanBinding& binding,
                                                       const std::optional<records::TrustConfiguration>& trust) {
    MarketplacePackageRow package =
        TRY(read_marketplace_package_row(connection, binding.package_id, binding.package_version));
    TRY(verify_saved_signed_release(connection, binding.package_id, binding.package_version, package.package_json,
                                    trust));
    std::optional<SignedReceipt> receipt =
        TRY(read_signed_receipt_row(connection, binding.package_id, binding.package_version));
    if (!receipt)
        return fail("This marketplace release is missing its signed receipt.");
    // The configured keys are loaded only when the caller passes none, so a failing load cannot
    // refuse a call that brought its own.
    records::TrustConfiguration keys = trust ? *trust : TRY(load_marketplace_trust_configuration());
    VerifiedRelease release = TRY(verify_signed_release_json(receipt->signed_json, keys));
    const records::ReleaseManifest& manifest = release.verified.manifest;
    // Three of these values come from the manifest whose signature was just verified; the review
    // digest is compared with the receipt row instead. One difference is enough to refuse the
    // binding.
    if (binding.payload_digest != manifest.digest || binding.review_digest != receipt->review_digest ||
        binding.license_digest != manifest.license_digest || binding.creator_id != manifest.creator_id)
        return fail("The saved plan's signed release differs from its stored receipt.");
    return BoundSignedRelease{binding, manifest.scope};
}

Result<std::optional<SignedPlanBinding>> installed_release_binding(
    store::Database& connection, std::string_view worker_id, const std::optional<records::TrustConfiguration>& trust) {
    auto installation = TRY(connection.prepare(
        "SELECT package_id,package_version,reviewed_digest FROM task_library_installations WHERE worker_id=?1"));
    TRY(installation.bind_all(worker_id));
    if (!TRY(installation.step()))
        return std::optional<SignedPlanBinding>{};
    SignedPlanBinding binding;
    binding.worker_id = std::string(worker_id);
    binding.package_id = TRY(installation.row().text(0));
    binding.package_version = TRY(installation.row().optional_u32(1)).value_or(0);  // NOT NULL column
    std::optional<std::string> reviewed_digest = TRY(installation.row().optional_text(2));
    std::optional<SignedReceipt> receipt =
        TRY(read_signed_receipt_row(connection, binding.package_id, binding.package_version));
    // A missing receipt or a null digest means "not from a signed release", which is an empty
    // answer and not a failure; the keys are not even loaded.
    if (!receipt || !reviewed_digest)
        return std::optional<SignedPlanBinding>{};
    records::TrustConfiguration keys = trust ? *trust : TRY(load_marketplace_trust_configuration());
    VerifiedRelease release = TRY(verify_signed_release_json(receipt->signed_json, keys));
    // This is the digest recorded at installation, not the manifest's, so
    // verify_bound_signed_release can still notice if the two differ.
    binding.payload_digest = std::move(*reviewed_digest);
    binding.review_digest = receipt->review_digest;
    binding.license_digest = release.verified.manifest.license_digest;
    binding.creator_id = release.verified.manifest.creator_id;
    return std::optional<SignedPlanBinding>{std::move(binding)};
}

std::string signed_release_identity(const SignedPlanBinding& binding) {
    // The mixed strings and number make this a JSON array, such as ["p1",3,"aa","bb","cc","c1"].
    // Quoting keeps neighbouring fields apart, and their order is part of the identity. The worker
    // id is left out, so two workers on the same release give the same text.
    nlohmann::json fields = {binding.package_id,    binding.package_version, binding.payload_digest,
                             binding.review_digest, binding.license_digest,  binding.creator_id};
    return fields.dump();
}

nlohmann::json release_scope_to_json(const records::ReleaseScope& scope) {
    return {{"capabilities", scope.capabilities}, {"websites", scope.websites}};
}

Result<> bind_restored_signed_release(store::Database& connection, std::string_view worker_id,
                                      std::string_view new_version_id, const SignedPlanBinding& binding) {
    auto bind = TRY(connection.prepare(
        "INSERT INTO marketplace_signed_plan_bindings(plan_version_id,worker_id,package_id,package_version,"
        "payload_digest,review_digest,license_digest,creator_id) VALUES(?1,?2,?3,?4,?5,?6,?7,?8)"));
    // The worker comes from the argument; binding.worker_id is not read here.
    TRY(bind.bind_all(new_version_id, worker_id, binding.package_id, binding.package_version, binding.payload_digest,
                      binding.review_digest, binding.license_digest, binding.creator_id));
    TRY(bind.run());
    auto forget = TRY(connection.prepare("DELETE FROM marketplace_website_review_current WHERE worker_id=?1"));
    TRY(forget.bind_all(worker_id));
    return forget.run();
}

}  // namespace tovik::marketplace
