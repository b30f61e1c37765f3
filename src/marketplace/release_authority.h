#pragma once
// The release authority of a signed installation judged on its own: what a run under it
// may reach, the digest of its written form, and whether it still matches its signed
// release and its local website review. Pure unless stated; any thread.

#include <optional>
#include <set>
#include <string>

#include "records/marketplace/release_records.h"
#include "records/marketplace/run_authority_records.h"
#include "support/result.h"

namespace tovik::marketplace {

// What every run-authority loader answers: a run's frozen authority, verified.
struct RunAuthority {
    std::string run_id;
    std::string worker_id;
    std::optional<std::string> plan_version_id;
    std::string authority_id;              // SHA-256 of the stored text
    std::set<std::string> allowed_origins;  // release origins and locally reviewed ones
    std::optional<records::Grant> grant;
    std::string payload_digest;
    std::string release_digest;
    records::FrozenAuthority frozen;
};

// The release's origins together with the additional origins of its local review.
std::set<std::string> allowed_origins(const records::PreparedAuthority& authority);

// Lower-case hex SHA-256 of the authority's written text.
std::string prepared_release_hash(const records::PreparedAuthority& authority);

// The run answer for a frozen authority stored under `authority_id`.
RunAuthority make_run_authority(records::FrozenAuthority frozen, std::string worker_id, std::string authority_id);

// Nothing when the authority has no local review, or its review was made for
// `plan_version_id`.
Result<> check_local_review_plan(const records::PreparedAuthority& authority,
                                 const std::optional<std::string>& plan_version_id);

// Nothing when the review belongs to the authority's worker and signed payload.
Result<> check_local_review_against_authority(const records::LocalReview& review,
                                              const records::PreparedAuthority& authority);

// Verifies the authority's signed text with the trust configuration and requires every
// identity, the grant and the origins to be the ones that release signs; the origins
// must be public and in canonical origin form.
Result<> verify_authority_against_release(const records::PreparedAuthority& authority,
                                          const records::TrustConfiguration& trust);

}  // namespace tovik::marketplace
