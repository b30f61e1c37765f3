#pragma once
// Publishing a task to the local task library: what a release of the task is made from,
// the review of exactly that release before it is saved, and the save of a new private
// release (a first version or a revision) guarded by the reviewed digest, the version the
// user saw and an optional request ID.

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "library/release_source.h"
#include "records/marketplace/library_views.h"
#include "records/marketplace/marketplace_request_inputs.h"
#include "records/task_calls/callable_types.h"
#include "records/workers/worker_records.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::marketplace {

// The plan version, plan and steps a release of `worker` is taken from: its active plan
// version (created when it has none) and current steps, or the callable version `pin`
// names. Fails with "Choose a reusable version published by this task." (a pin of another
// task), the callable loader's sentences, "Add at least one working step before publishing
// this task.", the action identity check's sentence or the store's text. On the caller's
// connection and transaction.
Result<library::ReleaseSource> build_release_source(store::Database& connection, const records::Worker& worker,
                                                    const std::optional<records::CallableVersionPin>& pin);

// The review of what a release of `worker_id` would hold, with its release source digest;
// for a task with call steps whose input records are not included, only its call steps.
// One immediate transaction (the review may create the first plan version). Fails with
// "This task is no longer available.", the release source's and export's sentences, the
// package check's, "Remove private references from the task before sharing its
// instructions." or the store's text.
Result<nlohmann::json> review_library_release_source(store::Database& connection, const std::string& worker_id,
                                                     library::InputRecords input_records,
                                                     const std::optional<records::CallableVersionPin>& pin);

struct PublishRequest {
    records::PublishMarketplaceTaskInput input;
    std::string reviewed_source;
    library::InputRecords input_records = library::InputRecords::left_out;
    std::optional<records::CallableVersionPin> source_pin;
    std::optional<std::string> request_id;
};

// Saves a new private release of the worker and answers its library entry; a request ID
// seen before with the same intent answers the release it saved and writes nothing. One
// immediate transaction; every failure writes nothing and answers its sentence.
Result<records::LibraryEntry> publish_task_to_marketplace(store::Database& connection, const PublishRequest& request);

}  // namespace tovik::marketplace
