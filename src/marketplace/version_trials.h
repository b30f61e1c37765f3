#pragma once
// Trying another version of an installed library task beside it: staging installs that
// release as a separate trial worker and remembers it, so staging the same version again
// hands the same trial back. The installed worker is never changed here; adopting a
// trial is a separate, reviewed step.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/workers/worker_detail.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::marketplace {

struct EffectiveInstallation {
    uint32_t version = 0;
    std::optional<std::string> reviewed_digest;  // none for installations older than fingerprints
};

// The installation of `package_id` in effect for the worker (its signed plan binding
// first, else its installation row). Fails with "This task did not come from the selected
// listing." or the store's text. Reads on the caller's connection.
Result<EffectiveInstallation> load_effective_installation(store::Database& connection, std::string_view worker_id,
                                                          std::string_view package_id);

struct StagedTrial {
    records::WorkerDetail detail;  // of the trial worker
    bool reused = false;
};

// On the caller's connection and transaction: refuses the version the worker already
// runs ("This task already uses the selected release.") and a release whose text is not
// the reviewed one ("The release changed. Review its details again."), reuses a trial of
// the same version and digest ("The trial belongs to a different release fingerprint.",
// "The trial installation fingerprint changed."), retires a trial that moved to another
// version into the trial origins, and otherwise installs a fresh trial worker.
Result<StagedTrial> start_library_version_trial(store::Database& connection, std::string_view source_worker_id,
                                                std::string_view package_id, uint32_t version,
                                                std::string_view reviewed_digest);

// The command's work: `start_library_version_trial` in one immediate transaction on its
// own connection; a failure leaves nothing, a trial worker installed on the way included.
Result<records::WorkerDetail> stage_marketplace_version(std::string_view worker_id, std::string_view package_id,
                                                        uint32_t version, std::string_view reviewed_digest);

}  // namespace tovik::marketplace
