/*
 * Weighs three signs of a signed release against each other: the visibility in its library row,
 * the prefix of its id and its signed receipt. With none of them the release passes without a
 * signature check. With any one of them all three are needed, and then the signed text is verified
 * again and its manifest compared with what was saved. No verdict is kept, so each call repeats
 * the whole check.
 */
#include "marketplace/saved_signed_release.h"

#include <cstdint>

#include "marketplace/installation_records.h"
#include "marketplace/signed_release.h"
#include "marketplace/trust_configuration.h"
#include "store/sqlite/statement.h"
#include "support/crypto.h"

namespace tovik::marketplace {
namespace {

constexpr std::string_view k_hosted_prefix = "hosted:";
constexpr const char* k_changed_content =
    "This saved release no longer matches its signed content or accepted license.";

// Empty when the library has no such row, which the caller treats like any visibility other than
// `downloaded`; only a store failure is an error.
Result<std::optional<std::string>> read_visibility(store::Database& connection, std::string_view package_id,
                                                   int64_t version) {
    auto statement =
        TRY(connection.prepare("SELECT visibility FROM task_marketplace_packages WHERE id=?1 AND version=?2"));
    TRY(statement.bind_all(package_id, version));
    if (!TRY(statement.step()))
        return std::optional<std::string>{};
    return std::optional<std::string>{TRY(statement.row().text(0))};
}

}  // namespace

Result<> verify_saved_signed_release(store::Database& connection, std::string_view package_id, int64_t version,
                                     std::string_view package_json,
                                     const std::optional<records::TrustConfiguration>& trust) {
    bool downloaded = TRY(read_visibility(connection, package_id, version)) == std::optional<std::string>("downloaded");
    bool hosted = package_id.starts_with(k_hosted_prefix);
    // Signed releases are numbered within 32 bits; no receipt exists outside that range.
    std::optional<SignedReceipt> receipt;
    // Without the range check the cast would wrap: 4294967297 would find the receipt of version 1.
    if (version >= 0 && version <= UINT32_MAX)
        receipt = TRY(read_signed_receipt_row(connection, package_id, static_cast<uint32_t>(version)));
    if (!downloaded && !hosted && !receipt)
        return {};
    if (downloaded && !receipt)
        return fail("This marketplace release is missing its signed receipt.");
    // A hosted id whose row is private or gone ends here, as does a receipt held for an id without
    // the prefix.
    if (!downloaded || !hosted || !receipt)
        return fail("This saved signed release changed its distribution identity.");

    records::TrustConfiguration keys = trust ? *trust : TRY(load_marketplace_trust_configuration());
    auto release = verify_signed_release_json(receipt->signed_json, keys);
    // The verifier's own error is dropped for the one sentence that the comparison below also
    // uses.
    if (!release)
        return fail(k_changed_content);
    const records::ReleaseManifest& manifest = release->verified.manifest;
    // The prefix exists only locally: `hosted:abc` must be signed as `abc`. The earlier checks
    // guarantee that it is there to cut off.
    bool matches = package_id.substr(k_hosted_prefix.size()) == manifest.package_id &&
                   static_cast<int64_t>(manifest.version) == version &&
                   support::sha256_hex(package_json) == manifest.digest &&
                   receipt->accepted_license_digest == manifest.license_digest &&
                   receipt->review_digest == release->verified.digest;
    if (!matches)
        return fail(k_changed_content);
    return {};
}

}  // namespace tovik::marketplace
