#pragma once
// The library version a task's plan versions move it between: recording the move of a
// task's installation when a plan version changes its package version, and moving it back
// (or forward again) when such a plan change is undone (or redone). Both run on the
// caller's connection inside the caller's immediate transaction; an error leaves the
// caller to roll everything back.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/marketplace/release_records.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::marketplace {

// One row of `task_library_plan_updates`: the package version (and reviewed digest) a
// plan version moved its task from and to.
struct LibraryPlanUpdate {
    std::string package_id;
    int64_t from_version = 0;
    std::string from_digest;
    int64_t to_version = 0;
    std::string to_digest;
};

// Moves the worker's installation from the update's "from" pair to its "to" pair and
// records the update for `plan_version_id`. A hosted package keeps its installation row:
// the signed binding of `plan_version_id`, the worker's active version, must name the
// "to" pair instead. Fails with "The installed version changed. Review the update again."
// when the installation (or the binding) is not where the update expects it, or with the
// store's text.
Result<> record_library_plan_update(store::Database& connection, std::string_view worker_id,
                                    std::string_view plan_version_id, const LibraryPlanUpdate& update);

// When `left_version_id` changed the task's library version, moves the installation back
// to the version it came from, recorded for `new_version_id` with the pairs exchanged, so
// undoing that later moves it forward again. Nothing happens for a plan version that did
// not change the library version. Requires: `new_version_id` is already the worker's
// active version (and, for a hosted package, bound to the restored signed release).
// `trust` verifies a downloaded release's signed receipt; none uses the built-in keys.
// Fails with "The release needed to restore this task is unavailable.", the saved signed
// release check's sentence, the release reader's sentence, "The saved release fingerprint
// changed.", the sentence of `record_library_plan_update` or the store's text.
Result<> restore_library_installation_on_undo(store::Database& connection, std::string_view worker_id,
                                              std::string_view left_version_id, std::string_view new_version_id,
                                              const std::optional<records::TrustConfiguration>& trust = std::nullopt);

}  // namespace tovik::marketplace
