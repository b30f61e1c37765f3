#pragma once
// Enabling, pausing and deleting a worker from the worker list and the worker page. Each
// command opens its own connection on the caller's thread and changes everything in one
// immediate transaction, or nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/workers/worker_records.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::workers {

// "Worker not found".
std::string worker_not_found_error();

// The worker's stored recipe text; none without a recipe row.
Result<std::optional<std::string>> load_worker_recipe_json(store::Database& connection, std::string_view worker_id);

// The first enabled "create_items" step, in position order, still waiting for the user's
// records gives its sentence; none otherwise. Reads on the caller's connection.
Result<std::optional<std::string>> check_create_items_inputs(store::Database& connection,
                                                             std::string_view worker_id);

// Every enabled wait of the worker's stored steps must be able to start at `now`
// (milliseconds since the Unix epoch): a wait already past, skipped by a clock change or
// unreadable is refused with the sentence its run would fail with ("{label} could not
// start: " and the wait check's sentence), its settings read as the run reads them (text
// that is not JSON counts as an empty object). Reads on the caller's connection.
Result<> check_waits_can_start(store::Database& connection, std::string_view worker_id, int64_t now);

// Sets the status to "active" (after the document, input-record, wait, recipe and schedule
// checks; the next run is computed afresh) or "paused" (no next run), tells the worker's
// unfinished runs (a live run keeps the new status when it ends), records the activity and
// answers the refreshed `Worker`. Any other status is refused before the store is opened.
Result<records::Worker> set_worker_status(std::string_view worker_id, std::string_view status);

// Removes the worker with its activity, results, runs, step runs and steps (its recipe
// and plans follow by cascade). "Worker not found" for an unknown id; a worker with a
// live run is refused with the live-run guard's sentence.
Result<> delete_worker(std::string_view worker_id);

}  // namespace tovik::workers
