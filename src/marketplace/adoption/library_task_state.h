#pragma once
// One side of a library update review: a task installed from a library release (the
// original, or the trial that runs the newer release), read with its active plan and its
// actions, and the installed child versions of a release's calls.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "records/task_calls/callable_types.h"
#include "records/workers/plan_version.h"
#include "records/workers/worker_records.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::marketplace::adoption {

struct LibraryTaskState {
    records::ResponsibilityPlanVersion active_plan_version;
    std::string worker_id;
    std::string name;
    std::string schedule_type;
    std::string schedule_config;
    std::string reviewed_digest;  // never empty: a missing one is refused
    std::vector<records::WorkerStep> steps;  // in position order
    int32_t package_version = 0;
};

// A side qualifies only when its installation is of a downloaded hosted package, or of a
// private library package without a signed receipt for that version. Reads on the
// caller's connection and transaction. Fails with "The selected task could not be matched
// to its library release.", the plan loader's sentence, "The active task plan could not be
// verified.", the action identity check's sentence, "This installation has no release
// fingerprint." or the store's text.
Result<LibraryTaskState> load_library_task_state(store::Database& connection, std::string_view worker_id,
                                                 std::string_view package_id);

// By bundle member ("child-" and its 1-based position), the child version installed for it.
using BundlePins = std::map<std::string, records::CallableVersionPin>;

// The pins saved when the worker installed `version` of the package; every one of the
// release's `child_count` members must have one ("An installed member is missing.").
Result<BundlePins> verify_installed_bundle_pins(store::Database& connection, std::string_view worker_id,
                                                std::string_view package_id, int64_t version, size_t child_count);

}  // namespace tovik::marketplace::adoption
