#pragma once
// The release of a task whose steps call other local tasks: each called version exported
// as a child that travels inside the release, and the parent's calls pinned to those
// children by their place in the bundle and the digest of their exact instructions.

#include <optional>

#include "library/release_source.h"
#include "records/task_calls/callable_types.h"
#include "records/workers/worker_records.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::marketplace {

// The exported release of `worker` from `source`. A plan without call steps answers what
// `export_portable_task` answers. Otherwise only the complete parent with its input records
// is bundled (else "Review the complete parent and its configured input data before saving
// a bundled release."): every call step's pinned version is exported from its local task
// as a child (one per distinct version, at most 25: "A bundle can include up to 25 child
// versions."), the call and the action carrying it ("Missing call action.") are pinned to
// that child, and the digest covers those pins. Other failures: "A called Worker is
// missing.", "Remove private references from the inputs to called Workers before saving.",
// "Turn on or remove the switched-off calls before saving a bundled release.", "A bundled
// release must fit within 1 MiB.", and the release source's, exporter's and call
// settings reader's texts. On the caller's connection and transaction; writes nothing
// itself.
Result<library::ExportedRelease> build_release_bundle(store::Database& connection, const records::Worker& worker,
                                                      library::InputRecords input_records,
                                                      const std::optional<records::CallableVersionPin>& pin,
                                                      const library::ReleaseSource& source);

}  // namespace tovik::marketplace
