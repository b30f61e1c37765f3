#pragma once
// The one reader of stored questions: every command that answers a question reads it here,
// so its review revision and its suggestion flag are computed the same way everywhere.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "records/runs/information_request.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::questions {

// The questions newest first (creation time descending, no further order). With a request
// id: that question, when it also matches the worker and status given; else with a worker
// id: that worker's questions of the status given; else every question of the status
// given. Dismissed questions are included. Reads on the caller's connection.
Result<std::vector<records::InformationRequest>> query_information_requests(store::Database& connection,
                                                                            std::optional<std::string_view> worker_id,
                                                                            std::optional<std::string_view> status,
                                                                            std::optional<std::string_view> request_id);

// The worker's open and answered questions (dismissed ones included), newest first: what
// the task page shows. Bound by the pending questions, never by the worker's history.
Result<std::vector<records::InformationRequest>> query_pending_information_requests(store::Database& connection,
                                                                                    std::string_view worker_id);

// The question with this id among the worker's questions of the status given, or none.
Result<std::optional<records::InformationRequest>> find_worker_information_request(
    store::Database& connection, std::string_view worker_id, std::optional<std::string_view> status,
    std::string_view request_id);

// How many questions of the worker are pending (open or answered, not dismissed) and
// block it.
Result<std::int64_t> count_blocking_open_requests(store::Database& connection, std::string_view worker_id);

}  // namespace tovik::questions
