#pragma once
// The review and the import of a signed marketplace download (one task or a pack of
// tasks): the download is verified in full each time, the review answers what the user
// is asked to accept, and the import installs exactly that review's download, with the
// license the user accepted, as downloaded library releases with their signed receipts.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "records/marketplace/release_records.h"
#include "support/result.h"

namespace tovik::marketplace {

// The review: `release` (packageId, creatorId, version, releaseId, digest,
// licenseDigest, policyVersion, keyId, distribution, price, scope, license),
// `reviewDigest` (the SHA-256 of the whole download text), `review` (the content review
// of a task) or `packMembers` (one per task of a pack, in order, each a content review with
// its position, version, packageId, signedScope and existingInstallation), `upgrade`
// {fromVersion, review (what the update changes in the task and its setup, as
// installed_release_changes answers it)} when `source_worker_id` names the installed task
// this download updates (for a pack, the `pack_update_review` of that task's pack), and
// `existingInstallation` {workerId, name} when the release is in Tasks already; for a task,
// `installationReview`, what the user changed on the updated or existing task since its
// installation (null when there is neither). Fails
// with the verification's sentence, "This task did not come from the selected listing.",
// "This download is not newer than your installed version." or the store's text. Reads
// only, on its own connection.
Result<nlohmann::json> review_signed_marketplace_download(std::string_view signed_json,
                                                          const std::optional<std::string>& source_worker_id,
                                                          const records::TrustConfiguration& trust);

struct SignedImportRequest {
    std::string signed_json;
    std::string reviewed_digest;
    std::string accepted_license_digest;
    std::optional<std::string> source_worker_id;    // an update: staged as a version trial
    std::optional<std::string> expected_worker_id;  // the review named this installation
};

// The import, in one immediate transaction on its own connection: the download verified
// again, its digest and license those of the review ("This download changed since you
// reviewed it. Review it again before importing.", "Accept this release’s license before
// importing it."), the installation the review saw still the one in Tasks, then the
// releases, receipts and workers written. Answers {detail, alreadyImported} for a task and
// {pack {name, version, tasks [{workerId, name, version, alreadyInstalled}]},
// alreadyImported} for a pack. A refusal leaves the store unchanged.
Result<nlohmann::json> import_signed_marketplace_download(const SignedImportRequest& request,
                                                          const records::TrustConfiguration& trust);

}  // namespace tovik::marketplace
