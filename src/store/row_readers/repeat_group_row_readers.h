#pragma once
// The queries of a repeated step group and their row readers: the body step runs of one
// iteration, and the finished iterations whose outputs make the group's result. The owner
// parses the output texts. The select_ functions run on the caller's connection, inside
// whatever transaction it holds, and fail with the first error of the statement or a row.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "store/sqlite/database.h"
#include "store/sqlite/statement.h"
#include "support/result.h"

namespace tovik::store {

// 0 the body step's id in the group definition and 1 its step run's status (texts),
// 2 the output JSON and 3 the error message (optional texts), 4 the position (integer).
using RepeatBodyStep = std::tuple<std::string, std::string, std::optional<std::string>,
                                  std::optional<std::string>, std::int64_t>;
Result<RepeatBodyStep> read_repeat_body_step_row(const Row& row);

// The body step runs of iteration `iteration` of the group whose step run is
// `group_step_run_id`, in position order.
Result<std::vector<RepeatBodyStep>> select_repeat_body_steps(Database& connection, std::string_view group_step_run_id,
                                                             std::int64_t iteration);

// 0 the iteration index (integer), 1 its status (text), 2 its output JSON and 3 its
// error message (optional texts).
using RepeatIteration = std::tuple<std::int64_t, std::string, std::optional<std::string>,
                                   std::optional<std::string>>;
Result<RepeatIteration> read_repeat_iteration_row(const Row& row);

// The completed and skipped iterations of the group whose step run is
// `group_step_run_id`, in index order.
Result<std::vector<RepeatIteration>> select_finished_repeat_iterations(Database& connection,
                                                                       std::string_view group_step_run_id);

}  // namespace tovik::store
