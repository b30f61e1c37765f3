#pragma once
// Source read recovery: when a live run failed on reading a saved page, the page it
// expected and whether the steps that led there only opened that address and waited; if
// so, those steps and the failed read can be run again in place.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::browser {

struct ReopenRunPageRequest {
    std::string profile_id;
    std::string run_id;
    std::string step_run_id;
    std::string url;  // the expected page, serialised
    std::int64_t attempt = 0;
    std::vector<std::string> previous_source_step_ids;  // in step order
    bool can_reopen = false;
};

// The recovery of the worker's failed run, or none when the run does not qualify. Fails
// only with store text. Reads on the caller's connection.
Result<std::optional<ReopenRunPageRequest>> find_source_recovery(store::Database& connection,
                                                                 std::string_view worker_id, std::string_view run_id);

// {"profileId","runId","stepRunId","attempt","url","canReopen"}.
nlohmann::json serialize_reopen_run_page_request(const ReopenRunPageRequest& request);

// The run engine's own retry of a failed run in its browser (its refusal is the answer).
using FailedRunRetry =
    std::function<Result<>(store::Database& connection, std::string_view profile_id, std::string_view run_id)>;

// Puts the failed read, the page opening and the waits before it back in the queue and the
// run back to running, recording "source_reopened_for_retry" with the earlier outputs.
// One immediate transaction; fails with "This failed read has changed. Reopen its run and
// review the source before retrying.", "The source navigation changed before the retry.",
// the run engine's refusal or store text, and then changes nothing.
Result<> retry_failed_source_read(store::Database& connection, std::string_view worker_id,
                                  std::string_view profile_id, std::string_view run_id,
                                  std::string_view step_run_id, std::int64_t attempt, const FailedRunRetry& retry_run);

}  // namespace tovik::browser
