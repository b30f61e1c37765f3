#pragma once
// The run refusal of a task made from an idea whose parts are not all available yet: its
// page keeps it a draft and offers no run until they are, and a run asked for another way
// (a tool call, an agent) is refused with the sentence that page shows.

#include <string_view>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::workers {

// Fails with "Some parts are not available yet: …. Tovik keeps this responsibility as a
// draft and offers no run until they are." when task `worker_id` is a draft whose saved recipe is
// planned or requires setup and names stages whose capability is not ready; succeeds for
// every other task (one without a recipe, or with a recipe that cannot be read, runs as
// its page offers, and so does a task that is not there). Only reads, by the task's key, on
// the caller's connection; fails with the store's text.
Result<> refuse_run_of_unavailable_recipe(store::Database& connection, std::string_view worker_id);

}  // namespace tovik::workers
