#pragma once
// The review of adopting a version trial into the task it was staged from: both sides, the
// two releases, every refusal of a combination that cannot be adopted safely, the choices
// the person answers and the digest over everything shown, which ties a later preview and
// the adoption to exactly this state.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "marketplace/adoption/library_task_state.h"
#include "marketplace/adoption/update_choices.h"
#include "records/marketplace/portable_task.h"
#include "records/marketplace/release_records.h"
#include "records/marketplace/run_authority_records.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::marketplace::adoption {

// The newer signed release of a hosted package, as the trial installed it.
struct HostedRelease {
    records::PreparedAuthority authority;  // the trial's installation authority
    records::ReleaseManifest manifest;     // of the trial's verified signed release
    records::PortableMarketplaceTask task;  // the newer release's task
};

struct LibraryAdoptionReview {
    LibraryTaskState original;
    LibraryTaskState trial;
    std::string package_id;
    std::string digest;
    std::vector<UpdateChoice> choices;
    std::optional<std::string> signed_release;  // the summary as JSON text, hosted packages only
    CalledVersions called_versions;
    int32_t from_version = 0;
    int32_t to_version = 0;
    std::vector<InstallationBinding> bindings;
    std::optional<HostedRelease> hosted_release;
    BundlePins trial_pins;
};

// Builds the review on the caller's connection inside the caller's transaction; only
// reads. `trust` checks hosted releases (none: the built-in keys). Fails with the first
// refusal in the order the review checks them ("Choose an installed version trial.",
// "Choose a newer library trial.", the sides' sentences, "This trial no longer represents
// a newer release for the original task.", the live-run guard's sentence, "Apply or
// discard the open task draft before reviewing this update.", "The original release is
// unavailable.", the release readers' sentences, "The release fingerprints no longer
// match these installations.", "Use the new version as a separate Worker. Each signed
// bundle keeps its own installed child versions.", "The bundled version is missing its
// installation binding.", "The trial is missing its signed release.", "The trial must
// belong to the original publisher and match the accepted release.", the plan check's and
// the choices' sentences) or the store's text.
Result<LibraryAdoptionReview> build_library_adoption_review(
    store::Database& connection, std::string_view trial_worker_id,
    const std::optional<records::TrustConfiguration>& trust = std::nullopt);

// "digest", "sourceId", "sourceName", "trialName", "schedule", "trialSchedule",
// "fromVersion", "toVersion", "signedRelease", "choices" and, when not empty,
// "calledVersions", compact, in that order.
std::string write_library_adoption_review_json(const LibraryAdoptionReview& review);

}  // namespace tovik::marketplace::adoption
