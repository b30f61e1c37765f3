#pragma once
// The control state of a run's execution owner, whichever kind it is: the browser
// profile's runtime row or the run's local execution session.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::runs {

// True exactly when `runtime_id` is the local execution session of the run and that
// session belongs to the run's own worker; false for a browser profile id. A store failure
// gives its text. Reads on the caller's connection.
Result<bool> run_owns_execution_session(store::Database& connection, std::string_view runtime_id,
                                        std::string_view run_id);

// The same answer as a column of a query that has the runtime identifier and the run id at
// hand as the parameters `runtime_value` and `run_value` ("?2", say): a caller that reads the
// run anyway learns it in the same statement.
std::string owns_execution_session_column(std::string_view runtime_value, std::string_view run_value);

// Sets the owner's control state to `new_state` and its time to `now_ms`, only while the
// owner still names this run, the owner's run and worker agree with `worker_runs`, and, when
// `expected_state` is given, the state is still that one. Answers the rows changed (0 or 1);
// 0 is no error here, each caller words what it means. Runs on the caller's connection and
// inside the caller's transaction.
Result<std::int64_t> update_execution_control_state(store::Database& connection, std::string_view runtime_id,
                                                    std::string_view run_id, std::string_view new_state,
                                                    std::int64_t now_ms,
                                                    std::optional<std::string_view> expected_state);

}  // namespace tovik::runs
