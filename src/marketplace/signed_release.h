#pragma once
// Verification of a signed marketplace release: the envelope, its limits and identities,
// the Ed25519 signature by a trusted key, the payload and license digests, and the task
// inside it; and the worker of a verified release with the websites it declares for it.

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "records/marketplace/portable_task.h"
#include "records/marketplace/release_records.h"
#include "records/marketplace/run_authority_records.h"
#include "support/result.h"

namespace tovik::marketplace {

struct VerifiedDownload {
    records::SignedDownload download;
    records::ReleaseManifest manifest;
    std::string digest;  // of the whole download text
};

struct VerifiedRelease {
    VerifiedDownload verified;
    records::PortableMarketplaceTask task;  // the payload
};

// The worker a verified release installs, with the origins it declares for that worker
// and, for a member of a bundle, the grant the release gives it.
struct ReleaseWorker {
    std::set<std::string> step_types;
    std::set<std::string> origins;
    std::optional<records::Grant> grant;
};

// The download's checks in their fixed order; the first refusal is the answer. Pure.
Result<VerifiedDownload> verify_signed_release_download(std::string_view text,
                                                        const records::TrustConfiguration& trust);

// A stored signed release text: `verify_signed_task_release` without comparing the
// declared scope with the one derived now. Pure.
Result<VerifiedRelease> verify_signed_release_json(std::string_view text, const records::TrustConfiguration& trust);

// The release's own task, or the bundle member `member` ("child-" and its 1-based
// position among the release's children). Pure.
Result<ReleaseWorker> signed_release_worker_step_types(const VerifiedRelease& release,
                                                       const std::optional<std::string>& member);

}  // namespace tovik::marketplace
