#pragma once
// The offer to recover a failed source read: which failed read of a worker's newest live
// run can be reviewed again, and whether its page can be reopened.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "records/runs/run_views.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::runs {

using ReopenRunPageRequest = records::ReopenRunPageRequest;

// The offer as a JSON value (keys sorted); never fails.
nlohmann::json serialize_reopen_run_page_request(const ReopenRunPageRequest& request);

// True for an http or https address that is not a reCAPTCHA challenge page.
bool is_navigable_web_page(std::string_view address);

// The offer for the run, when it is the worker's newest live run, failed, still bound to a
// browser profile, with exactly one failed step run that reads links or text outside any
// repeated group, no active repeated group, no open task call, no article brief, and a saved
// page address of the web schemes; nothing otherwise. Reads only; store failures give their
// text.
Result<std::optional<ReopenRunPageRequest>> find_source_read_recovery(store::Database& connection,
                                                                      std::string_view worker_id,
                                                                      std::string_view run_id);

}  // namespace tovik::runs
