/*
 * Carries one reviewed release from input checks to verified download text. The public release is
 * read again and compared with the input before the acquisition is posted, and the manifest of the
 * signed download is compared with the same input afterwards. The client's generation is captured
 * before the first request and compared again between the later steps, so a connection that moved
 * on meanwhile ends the run without returning any text.
 */
#include "marketplace/hosted/acquisition.h"

#include <algorithm>

#include "json/writer.h"
#include "marketplace/hosted/client_checks.h"
#include "marketplace/hosted/request_path.h"
#include "marketplace/signed_release.h"
#include "support/crypto.h"

namespace tovik::marketplace::hosted {

namespace {

// Currency and mode are compared exactly, so "USD" is refused; an amount of 49 fails and 50
// passes.
bool is_test_price(const records::SandboxPrice& price) {
    return price.amount >= 50 && price.amount <= 99'999'999 && price.currency == "usd" && price.mode == "test";
}

// An absent price becomes amount 0 with a null currency and no mode. release_matches_acquisition
// compares whole objects, so one extra or missing member makes the prices differ.
nlohmann::json price_value(const std::optional<records::SandboxPrice>& price) {
    if (!price)
        return {{"amount", 0}, {"currency", nullptr}};
    return {{"amount", price->amount}, {"currency", price->currency}, {"mode", price->mode}};
}

// Two absent prices are equal, and an absent one never equals a present one, even one with amount
// 0.
bool same_price(const std::optional<records::SandboxPrice>& a, const std::optional<records::SandboxPrice>& b) {
    if (!a || !b)
        return !a && !b;
    return a->amount == b->amount && a->currency == b->currency && a->mode == b->mode;
}

}  // namespace

// Must pass before the ids are joined into request paths: a marketplace id cannot hold "/", "?" or
// ".".
Result<> check_acquisition_input(const records::Acquisition& input) {
    const bool valid = (!input.price || is_test_price(*input.price)) && is_marketplace_id(input.release_id) &&
                       is_marketplace_id(input.package_id) && is_marketplace_id(input.account_id) &&
                       input.version >= 1 && input.version <= 999'999'999 &&
                       support::is_sha256_hex_digest(input.digest) && support::is_sha256_hex_digest(input.license_digest);
    if (!valid)
        return fail("Review a valid marketplace release before adding it.");
    return {};
}

bool release_matches_acquisition(const nlohmann::json& release, const records::Acquisition& input) {
    if (!release.is_object())
        return false;
    // Reading a missing key through operator[] on a const json object is undefined, so absence is
    // turned into null here, which then fails the comparisons below.
    auto member = [&](const char* key) { return release.contains(key) ? release[key] : nlohmann::json(); };
    const nlohmann::json license = member("license");
    // The unsigned test matters because json compares numbers across types: 3.0 would otherwise
    // equal version 3. The licence is tested as a string before get, which throws on other types,
    // and its text is hashed again rather than relying on the digest the service states.
    return member("id") == input.release_id && member("packageId") == input.package_id &&
           member("version").is_number_unsigned() && member("version") == input.version &&
           member("digest") == input.digest && member("licenseDigest") == input.license_digest &&
           member("status") == "approved" && member("price") == price_value(input.price) && license.is_string() &&
           support::sha256_hex(license.get<std::string>()) == input.license_digest;
}

Result<nlohmann::json> read_reviewed_release(MarketplaceClient& client, const records::Acquisition& input) {
    auto release = client.transport().get_json(
        "/v1/packages/" + input.package_id + "/releases/" + std::to_string(input.version), std::nullopt);
    if (!release)
        return fail(release.error().message);
    if (!release_matches_acquisition(*release, input))
        return fail("This release or license changed. Review it again before adding it.");
    return std::move(*release);
}

// Built only from the input, so a repeated attempt at the same release, payload and licence sends
// the same key.
std::string acquisition_key(const records::Acquisition& input) {
    return support::sha256_hex("acquire:" + input.release_id + ":" + input.digest + ":" + input.license_digest);
}

Result<std::string> marketplace_acquire_download(MarketplaceClient& client, const records::Acquisition& input,
                                                 const records::TrustConfiguration& trust) {
    TRY(check_acquisition_input(input));
    // An empty key list is refused too, since none_of is true for it.
    if (std::ranges::none_of(trust.keys, [](const records::TrustKey& key) { return !key.revoked; }))
        return fail("Marketplace downloads are not enabled in this build yet.");
    const uint64_t generation = TRY(capture_generation(client));
    nlohmann::json release = TRY(read_reviewed_release(client, input));
    nlohmann::json body = {{"digest", input.digest}, {"licenseDigest", input.license_digest}};
    // A release without a policyVersion compares as null here and leaves packFormat out of the
    // body.
    if (release["policyVersion"] == "tovik-package-pack-v1")
        body["packFormat"] = "tovik-task-pack-v1";
    // Last check before the post, so an attempt already ended records no acquisition.
    if (!is_current_attempt(client, generation))
        return fail(std::string(k_sign_in_cancelled));
    TRY(send_marketplace_request(client, "/v1/releases/" + input.release_id + "/acquire",
                                 MarketplaceRequest{RequestKind::post, body, acquisition_key(input)}, input.account_id));
    if (!is_current_attempt(client, generation))
        return fail(std::string(k_sign_in_cancelled));
    nlohmann::json download = TRY(send_marketplace_request(client, "/v1/releases/" + input.release_id + "/download",
                                                           MarketplaceRequest{}, input.account_id));
    const std::string text = json::to_text(download);
    VerifiedDownload verified = TRY(verify_signed_release_download(text, trust));
    const records::ReleaseManifest& manifest = verified.manifest;
    // Verification sees only the text and the trust configuration, not the input, so a properly
    // signed download of another release is caught only here.
    if (manifest.release_id != input.release_id || manifest.package_id != input.package_id ||
        manifest.version != input.version || manifest.digest != input.digest ||
        !same_price(manifest.price, input.price) || manifest.license_digest != input.license_digest)
        return fail("The downloaded task does not match the release and license you reviewed.");
    if (!is_current_attempt(client, generation))
        return fail(std::string(k_sign_in_cancelled));
    return text;
}

}  // namespace tovik::marketplace::hosted
