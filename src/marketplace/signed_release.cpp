/*
 * Checks a signed download from its outer text inwards, and derives from a verified release which
 * step types and origins one worker gets. The text is bounded and parsed, the manifest decoded and
 * its form checked, then the signature, the payload and license digests, the minimum app version
 * and the scope sizes. That order matters: the signature covers only the manifest, and the
 * manifest's digests in turn tie the payload and license to it. The first failing check ends the
 * run with its sentence. The task inside is checked by verify_signed_task_release, whose result
 * signed_release_worker_step_types takes as input.
 */
#include "marketplace/signed_release.h"

#include <array>
#include <charconv>

#include <nlohmann/json.hpp>

#include "marketplace/release_identities.h"
#include "marketplace/signed_downloads/signed_task_release.h"
#include "records/workers/step_type.h"
#include "support/base64.h"
#include "support/crypto.h"
#include "support/text.h"

namespace tovik::marketplace {
namespace {

constexpr size_t k_largest_download = 3'145'728;
// Must stay three numeric parts: check_app_version dereferences its parsed form without testing
// it.
constexpr std::string_view k_application_version = "0.1.0";
constexpr std::string_view k_pack_policy = "tovik-package-pack-v1";
constexpr std::string_view k_bundle_policy = "tovik-package-bundle-v1";

bool is_valid_test_price(const records::SandboxPrice& price) {
    return price.amount >= 50 && price.amount <= 99'999'999 && price.currency == "usd" && price.mode == "test";
}

// Matches whole names only, so a new policy is refused until it is listed here. The bundle and
// pack policies carry further rules in check_manifest_form.
bool is_package_policy(std::string_view policy) {
    static constexpr std::array<std::string_view, 6> policies = {
        "tovik-package-v1",        "tovik-package-local-v1", "tovik-package-pinned-source-v1",
        "tovik-package-repeat-v1", k_bundle_policy,          k_pack_policy};
    for (std::string_view known : policies)
        if (known == policy)
            return true;
    return false;
}

std::optional<std::array<uint32_t, 3>> read_version(std::string_view text) {
    std::array<uint32_t, 3> parts{};
    for (size_t index = 0; index < 3; ++index) {
        size_t end = index < 2 ? text.find('.') : text.size();
        if (end == std::string_view::npos || end == 0)
            return std::nullopt;
        std::string_view digits = text.substr(0, end);
        for (char c : digits)
            if (c < '0' || c > '9')
                return std::nullopt;
        // A part above 4294967295 does not fit and is refused here instead of wrapping to a small
        // number.
        auto [last, error] = std::from_chars(digits.data(), digits.data() + digits.size(), parts[index]);
        if (error != std::errc() || last != digits.data() + digits.size())
            return std::nullopt;
        text = index < 2 ? text.substr(end + 1) : std::string_view();
    }
    return parts;
}

Result<> check_manifest_form(const records::ReleaseManifest& manifest, size_t encoded_manifest_size) {
    // A price must be present for "stripe_test" and absent for "free"; either mismatch refuses the
    // release.
    bool distribution_ok = (manifest.distribution == "free" && !manifest.price) ||
                           (manifest.distribution == "stripe_test" && manifest.price &&
                            is_valid_test_price(*manifest.price));
    if (manifest.format != "tovik-release-v1" || !distribution_ok || !is_package_policy(manifest.policy_version))
        return fail("This version of Tovik can import only supported marketplace releases.");
    if (manifest.policy_version == k_pack_policy) {
        if (!manifest.pack || manifest.pack->size() < 2 || manifest.pack->size() > 25)
            return fail("The release has an invalid signed pack manifest.");
        if (manifest.bundle)
            return fail("The release has an incompatible bundle policy.");
    } else {
        if (manifest.pack)
            return fail("The release has an invalid signed pack manifest.");
        // A bundle and the bundle policy must appear together or not at all. The size is that of
        // the base64 text: 16,384 characters hold at most 12,288 bytes. Bundles and packs are
        // exempt and have only the caller's larger limit.
        if (manifest.bundle.has_value() != (manifest.policy_version == k_bundle_policy) ||
            (!manifest.bundle && encoded_manifest_size > 16'384))
            return fail("The release has an incompatible bundle policy.");
    }
    if (!is_release_identity(manifest.package_id) || !is_release_identity(manifest.release_id) ||
        !is_release_identity(manifest.creator_id) || manifest.version == 0 ||
        !support::is_sha256_hex_digest(manifest.digest) || !support::is_sha256_hex_digest(manifest.license_digest))
        return fail("This release has invalid version or content identities.");
    return {};
}

// Verifies the decoded manifest bytes exactly as they arrived. Writing the parsed manifest out
// again could change spacing or field order, and the signature would no longer match.
Result<> check_signature(const records::ReleaseManifest& manifest, const records::SignedDownload& download,
                         std::string_view manifest_bytes, const records::TrustConfiguration& trust) {
    const records::TrustKey* key = nullptr;
    for (const records::TrustKey& candidate : trust.keys)
        if (candidate.id == manifest.key_id) {
            // Points into trust.keys, so it is valid only while the caller's configuration lives.
            // Key ids are unique in a configuration that passed read_trust_configuration, so the
            // first match is the only one.
            key = &candidate;
            break;
        }
    if (!key)
        return fail("This release was signed by a key this Tovik build does not trust. Update Tovik or contact "
                    "marketplace support.");
    // A revoked key stays in the list so that its releases get this sentence and not the one for
    // an unknown key.
    if (key->revoked)
        return fail("This release’s signing key was revoked. Download a newly reviewed version.");
    auto public_key = support::decode_base64url(key->public_key);
    if (!public_key)
        return fail("The marketplace signing key is invalid.");
    auto signature = support::decode_base64(download.signature);
    if (!signature)
        return fail("The release signature is unreadable.");
    auto verified = support::verify_ed25519(*public_key, manifest_bytes, *signature);
    // The outer test covers a verification that gave no answer, the inner one an answer of false;
    // both refuse.
    if (!verified || !*verified)
        return fail("The release signature does not match its contents. Download it again from the marketplace.");
    return {};
}

Result<> check_app_version(std::string_view minimum) {
    auto required = read_version(minimum);
    if (!required)
        return fail("The release requires an unsupported app-version format.");
    // Arrays compare part by part as numbers, so 0.10.0 ranks above 0.9.0, which a text comparison
    // would reverse. With the application at 0.1.0, a minimum of 0.1.0 passes and 0.1.1 is
    // refused.
    if (*required > *read_version(k_application_version))
        return fail("Update Tovik to version " + std::string(minimum) + " or newer before importing this task.");
    return {};
}

// Adds each step's type and, for a repeat step, the types of the steps listed in its body. A
// repeat step without a body array adds just its own type, while a body step without a text type
// fails the whole call. On failure the set may already hold some types.
Result<> add_step_types(const records::PortableMarketplaceTask& task, std::set<std::string>& types) {
    for (const records::PortableMarketplaceStep& step : task.steps) {
        types.insert(step.step_type);
        if (step.step_type != records::step_types::repeat_items || !step.config.is_object())
            continue;
        auto body = step.config.find("bodySteps");
        if (body == step.config.end() || !body->is_array())
            continue;
        for (const nlohmann::json& body_step : *body) {
            auto type = body_step.is_object() ? body_step.find("stepType") : body_step.end();
            if (!body_step.is_object() || type == body_step.end() || !type->is_string())
                return fail("The repeated action is missing its type.");
            types.insert(type->get<std::string>());
        }
    }
    return {};
}

}  // namespace

Result<VerifiedDownload> verify_signed_release_download(std::string_view text,
                                                        const records::TrustConfiguration& trust) {
    // Measured before parsing, so oversized text costs no parsing work.
    if (text.size() > k_largest_download)
        return fail("This download exceeds the 3 MiB limit.");
    auto download = records::read_signed_download(text);
    if (!download)
        return fail("Choose a signed marketplace download. A private task export is not a signed release.");
    // The manifest and signature are measured as base64 text, before either is decoded. The
    // license must contain more than blanks.
    if (download->manifest.size() > 131'072 || download->signature.size() > 128 ||
        download->payload.size() > 1'048'576 || download->license.size() > 80'000 ||
        support::is_blank(download->license))
        return fail("This signed task package has invalid content limits.");
    auto manifest_bytes = support::decode_base64(download->manifest);
    if (!manifest_bytes)
        return fail("The release manifest is unreadable.");
    auto manifest = records::read_release_manifest(*manifest_bytes);
    if (!manifest)
        return fail("This release manifest uses an unsupported format.");
    TRY(check_manifest_form(*manifest, download->manifest.size()));
    TRY(check_signature(*manifest, *download, *manifest_bytes, trust));
    // Runs after the signature check because these digests prove nothing until the manifest
    // holding them is verified.
    if (support::sha256_hex(download->payload) != manifest->digest ||
        support::sha256_hex(download->license) != manifest->license_digest)
        return fail("The task or license changed after this release was signed. Download it again.");
    TRY(check_app_version(manifest->minimum_app_version));
    if (manifest->scope.websites.size() > 400 || manifest->scope.capabilities.size() > 100)
        return fail("This release’s permissions are invalid.");
    return VerifiedDownload{std::move(*download), std::move(*manifest), support::sha256_hex(text)};
}

Result<VerifiedRelease> verify_signed_release_json(std::string_view text, const records::TrustConfiguration& trust) {
    return verify_signed_task_release(text, trust, ScopeComparison::skipped);
}

Result<ReleaseWorker> signed_release_worker_step_types(const VerifiedRelease& release,
                                                       const std::optional<std::string>& member) {
    const records::ReleaseManifest& manifest = release.verified.manifest;
    ReleaseWorker worker;
    // Without a member the worker gets the whole release's websites and no grant; a bundle member
    // gets just its own policy's websites, and a grant built from them.
    if (!member) {
        TRY(add_step_types(release.task, worker.step_types));
        worker.origins.insert(manifest.scope.websites.begin(), manifest.scope.websites.end());
        return worker;
    }
    if (!manifest.bundle)
        return fail("The signed release does not include this Worker.");
    const records::MemberPolicy* policy = nullptr;
    for (const records::MemberPolicy& candidate : manifest.bundle->members)
        if (candidate.id == *member)
            policy = &candidate;
    if (!policy)
        return fail("The signed child Worker is missing.");
    size_t position = 0;
    // "child-3" gives position 3 and so children[2]. The prefix test must come first, since the
    // parse starts six characters in. "child-2x" stops before the end and is refused. For "child-"
    // or a number too large for size_t the position stays 0, so the zero test refuses them without
    // reading the error code.
    std::string_view id = *member;
    if (!id.starts_with("child-") ||
        std::from_chars(id.data() + 6, id.data() + id.size(), position).ptr != id.data() + id.size() ||
        position == 0 || position > release.task.children.size())
        return fail("The bundled instructions are missing.");
    TRY(add_step_types(release.task.children[position - 1], worker.step_types));
    worker.origins.insert(policy->scope.websites.begin(), policy->scope.websites.end());
    records::Grant grant;
    grant.member = *member;
    grant.capabilities.insert(policy->scope.capabilities.begin(), policy->scope.capabilities.end());
    // Copies the worker's origins and step types, so both sets must be complete before this point.
    grant.call_origins = worker.origins;
    grant.action_types = worker.step_types;
    worker.grant = std::move(grant);
    return worker;
}

}  // namespace tovik::marketplace
