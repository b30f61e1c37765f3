#pragma once
// Stepping a worker's plan back to the version before the active one: the rollback (which
// version comes back, which action settings return, and the digest of everything the user
// reviews), its review page, and the undo that writes a new active version holding the
// earlier plan. Undoing an undo reapplies the undone change.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "marketplace/signed_plan_release.h"
#include "records/workers/plan_version.h"
#include "records/marketplace/release_records.h"
#include "records/workers/worker_detail.h"
#include "records/workers/worker_records.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::marketplace {

struct PlanRollback {
    records::ResponsibilityPlanVersion current;  // the active version
    records::ResponsibilityPlanVersion target;   // its parent, the version restored
    std::string digest;                          // 64 lowercase hexadecimal digits
    std::vector<records::WorkerStep> restore_actions;
    std::vector<std::string> change_lines;
    // The target's signed release, when the current or the target version is bound to one.
    std::optional<marketplace::BoundSignedRelease> signed_release;
    std::optional<int64_t> library_version;  // the package version an undone update came from
};

// Builds the rollback on the caller's connection inside the caller's transaction; reads
// only. Fails with the live-run guard's sentence, "This task has no active plan.", "This
// task has no earlier saved plan.", "The saved plan history does not match this task.",
// the plan check's sentence, "This version has no saved action settings. Open the task
// editor to review the current plan.", "The saved action snapshot is unreadable.", "The
// signed release needed to restore this plan is unavailable." (when the current or the
// target version is bound to a signed release and the target's, or for a target without a
// binding the installation's, is not stored or does not verify with `trust`; none: the
// built-in keys), "The saved task has a missing or invalid
// action. Open the task editor to review its settings.", "The saved actions cannot be
// matched to the task plan.", "The saved action positions are out of range.", the step
// identity check's sentence, or the store's text.
Result<PlanRollback> build_plan_rollback(store::Database& connection, std::string_view worker_id,
                                         const std::optional<records::TrustConfiguration>& trust = std::nullopt);

// The review page: `actionChanges`, `digest`, `enabledActions`, `fromVersion`,
// `libraryVersion`, `redo`, `restoredScope`, `toVersion`.
nlohmann::json plan_rollback_review(const PlanRollback& rollback);

// The review, read in one deferred transaction that always rolls back. Fails with the
// rollback's sentence or "The task changed. Reopen it to review its current plan." when
// the active version is not `expected_plan_id`. Requires: no transaction open.
Result<nlohmann::json> review_plan_rollback(store::Database& connection, std::string_view worker_id,
                                            std::string_view expected_plan_id,
                                            const std::optional<records::TrustConfiguration>& trust = std::nullopt);

// The undo (or redo) in one immediate transaction, the rollback rebuilt under the write
// lock and checked against `reviewed_digest` when given ("The task or its saved actions
// changed after your review. Review the current version before continuing."). The new
// version keeps the target's signed release, and when the undone version moved the task
// to another library version, the installation moves back with it (the library's
// sentences). Answers the worker's detail, read just before the commit. Requires: no
// transaction open.
Result<records::WorkerDetail> undo_plan_change(store::Database& connection, std::string_view worker_id,
                                               const std::optional<std::string>& reviewed_digest,
                                               const std::optional<records::TrustConfiguration>& trust = std::nullopt);

}  // namespace tovik::marketplace
