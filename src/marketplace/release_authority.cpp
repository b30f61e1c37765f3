/*
 * Works out what a run may reach under a stored release authority and checks that authority
 * against its evidence. make_run_authority only assembles the answer from a frozen authority,
 * using allowed_origins and prepared_release_hash; it verifies nothing. The checks are separate
 * calls: verify_authority_against_release compares the stored fields with the signed text and
 * includes the local review's identity check, while check_local_review_plan must be called on its
 * own because it needs the run's plan version.
 */
#include "marketplace/release_authority.h"

#include "browser/websites/website_origins.h"
#include "marketplace/signed_release.h"
#include "support/crypto.h"

namespace tovik::marketplace {
namespace {

// Two absent grants are equal; one absent and one present are not. Once presence agrees, testing a
// alone is enough to make both dereferences valid.
bool same_grant(const std::optional<records::Grant>& a, const std::optional<records::Grant>& b) {
    if (a.has_value() != b.has_value())
        return false;
    return !a || (a->member == b->member && a->capabilities == b->capabilities &&
                  a->call_origins == b->call_origins && a->action_types == b->action_types);
}

}  // namespace

// Starts from a copy, so the authority keeps its signed origins apart from the locally added ones.
// An origin found in both appears once in the set.
std::set<std::string> allowed_origins(const records::PreparedAuthority& authority) {
    std::set<std::string> origins = authority.origins;
    if (authority.local_review)
        origins.insert(authority.local_review->additional_origins.begin(),
                       authority.local_review->additional_origins.end());
    return origins;
}

// The hash covers the written text, so a change to what write_prepared_authority emits changes the
// digest of authorities that are otherwise the same.
std::string prepared_release_hash(const records::PreparedAuthority& authority) {
    return support::sha256_hex(records::write_prepared_authority(authority));
}

RunAuthority make_run_authority(records::FrozenAuthority frozen, std::string worker_id, std::string authority_id) {
    RunAuthority answer;
    answer.run_id = frozen.run_id;
    answer.worker_id = std::move(worker_id);
    answer.plan_version_id = frozen.plan_version_id;
    answer.authority_id = std::move(authority_id);
    answer.allowed_origins = allowed_origins(frozen.release);
    answer.grant = frozen.release.bundle_grant;
    answer.payload_digest = frozen.release.payload_digest;
    answer.release_digest = prepared_release_hash(frozen.release);
    // Must stay last: the lines above still read from frozen, which is emptied by this move.
    answer.frozen = std::move(frozen);
    return answer;
}

// With a review present, a missing plan version fails just as a different one does. A review made
// for plan A passes for A, and fails for B or for none.
Result<> check_local_review_plan(const records::PreparedAuthority& authority,
                                 const std::optional<std::string>& plan_version_id) {
    if (!authority.local_review || (plan_version_id && *plan_version_id == authority.local_review->plan_version_id))
        return {};
    return fail("This pinned workflow cannot use website permissions reviewed for another saved plan. Review and "
                "publish its current definition before calling it.");
}

Result<> check_local_review_against_authority(const records::LocalReview& review,
                                              const records::PreparedAuthority& authority) {
    // The review's release_digest is held against the signed payload_digest, not against the
    // prepared_release_hash value that RunAuthority carries under the name release_digest.
    if (review.worker_id != authority.worker_id || review.release_digest != authority.payload_digest)
        return fail("The local website approval no longer matches its saved task and original release.");
    return {};
}

Result<> verify_authority_against_release(const records::PreparedAuthority& authority,
                                          const records::TrustConfiguration& trust) {
    VerifiedRelease release = TRY(verify_signed_release_json(authority.signed_json, trust));
    std::optional<std::string> member;
    // The member selects which worker of the release is read. Without a grant it stays empty, and
    // the grant comparison below then requires that the worker read has none either.
    if (authority.bundle_grant)
        member = authority.bundle_grant->member;
    ReleaseWorker worker = TRY(signed_release_worker_step_types(release, member));
    const records::ReleaseManifest& manifest = release.verified.manifest;
    // The stored fields are compared with values taken from the freshly verified text, so editing
    // a stored field alone is caught. The package id is stored with a prefix: manifest id "abc"
    // must appear as "hosted:abc". payload_digest and review_digest are different digests, one
    // from the manifest and one from the verified release. An empty origin list passes only for a
    // bundle or under the local policy version.
    bool matches = !authority.worker_id.empty() && authority.package_id == "hosted:" + manifest.package_id &&
                   authority.package_version == manifest.version && authority.release_id == manifest.release_id &&
                   authority.key_id == manifest.key_id && authority.payload_digest == manifest.digest &&
                   authority.license_digest == manifest.license_digest &&
                   authority.review_digest == release.verified.digest &&
                   same_grant(authority.bundle_grant, worker.grant) && authority.origins == worker.origins &&
                   (!authority.origins.empty() || manifest.bundle ||
                    manifest.policy_version == "tovik-package-local-v1");
    if (!matches)
        return fail("The frozen marketplace authority no longer matches its original signed release.");
    for (const std::string& origin : authority.origins) {
        support::Url url = TRY(browser::require_public_website_address(origin));
        // The entry must equal its own parsed origin, so one that also carries a path is refused
        // even though its website is public.
        if (url.origin() != origin)
            return fail("The signed release contains a noncanonical website permission.");
    }
    if (authority.local_review)
        TRY(check_local_review_against_authority(*authority.local_review, authority));
    return {};
}

}  // namespace tovik::marketplace
