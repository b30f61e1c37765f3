#pragma once
// Reading workers and their steps from the store.

#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "records/worker_records.h"
#include "store/database.h"
#include "support/result.h"

namespace tovik::workers {

// The summaries of all workers, or of those whose status equals `status` exactly, ordered
// running, needs_attention, failed, then the rest, each group by most recent update. Only
// reads, on the caller's connection; fails with the store's text.
Result<std::vector<records::Worker>> query_worker_summaries(store::Database& connection,
                                                            std::optional<std::string_view> status);

// The first worker of the list whose id equals `worker_id` exactly (the list is consumed).
std::optional<records::Worker> take_worker_with_id(std::vector<records::Worker> workers,
                                                   std::string_view worker_id);

// The worker's steps, disabled ones included, ordered by position, then id.
Result<std::vector<records::WorkerStep>> load_worker_steps(store::Database& connection,
                                                           std::string_view worker_id);

// The JSON value the text holds, whatever its kind; an empty object when it is not JSON.
nlohmann::json parse_json_or_empty_object(std::string_view text);

}  // namespace tovik::workers
