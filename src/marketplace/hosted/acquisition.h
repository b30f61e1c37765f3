#pragma once
// Turning a reviewed release into a signed download: the user's consent is bound to one
// account, one release, one payload digest and one licence digest, re-checked against the
// public release before anything is recorded and against the signed manifest after.

#include <string>

#include <nlohmann/json.hpp>

#include "marketplace/hosted/marketplace_client.h"
#include "records/marketplace/marketplace_request_inputs.h"
#include "records/marketplace/release_records.h"
#include "support/result.h"

namespace tovik::marketplace::hosted {

// Ids of 1 to 80 letters, digits or "-", a version of 1 to 999,999,999, two lower-case
// SHA-256 digests and no price or a test price of 50 to 99,999,999 "usd" cents; otherwise
// "Review a valid marketplace release before adding it.".
Result<> check_acquisition_input(const records::Acquisition& input);

// Whether the service's public release is exactly the one the user reviewed: identity,
// digests, "approved", the same price, and a licence whose SHA-256 is `licenseDigest`.
bool release_matches_acquisition(const nlohmann::json& release, const records::Acquisition& input);

// Reads the public release the user reviewed, without a session, and refuses it when it is
// no longer exactly that release ("This release or license changed. Review it again
// before adding it."). The release as the service answered it.
Result<nlohmann::json> read_reviewed_release(MarketplaceClient& client, const records::Acquisition& input);

// SHA-256 of "acquire:" + release id + ":" + digest + ":" + licence digest.
std::string acquisition_key(const records::Acquisition& input);

// The verified signed download as compact JSON text. Blocking; pool threads.
Result<std::string> marketplace_acquire_download(MarketplaceClient& client, const records::Acquisition& input,
                                                 const records::TrustConfiguration& trust);

}  // namespace tovik::marketplace::hosted
