#pragma once
// The portable form of one task, as the task library saves, reviews and bundles it: a plan
// and steps that carry no local identities, run history or private references, the setup
// its installer must provide, and the release source digest of exactly this content.

#include <optional>
#include <string>

#include "library/release_source.h"
#include "records/task_calls/callable_types.h"
#include "records/workers/worker_records.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::library {

// The release source digest of `release`, exported from `source`: the lower-case
// hexadecimal SHA-256 of the compact text of [plan version id, pin or null, whether input
// records are kept, plan, portable steps, setup requirements, reusable interface or null].
// A bundle computes it again once its calls name the children it carries.
std::string release_source_digest(const library::ReleaseSource& source,
                                  const std::optional<records::CallableVersionPin>& source_pin,
                                  library::InputRecords input_records, const library::ExportedRelease& release);

// Exports the task from `source` (taken by the library from the task's plan version).
// Only the worker steps that a plan step names are exported, numbered "step-1", "step-2",
// ... in source order. Without input records, item lists are emptied and reusable inputs
// lose their defaults (and become required). Fails with "A reusable input references an
// action outside this release.", a refusal of the action conversion, "Task step {n} cannot
// be shared because {reason}." for a plan step's settings, or the store's text. Reads on
// the caller's connection (the count of completed runs with the release's settings) and
// opens no transaction; writes nothing.
Result<library::ExportedRelease> export_portable_task(store::Database& connection, const records::Worker& task,
                                                      library::InputRecords input_records,
                                                      const std::optional<records::CallableVersionPin>& source_pin,
                                                      const library::ReleaseSource& source);

}  // namespace tovik::library
