#pragma once
// Row readers of a repeated step group: the body step runs of one iteration, and the
// finished iterations whose outputs make the group's result. The owner parses the
// output texts.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "store/statement.h"
#include "support/result.h"

namespace tovik::store {

// 0 the body step's id in the group definition and 1 its step run's status (texts),
// 2 the output JSON and 3 the error message (optional texts), 4 the position (integer).
using RepeatBodyStep = std::tuple<std::string, std::string, std::optional<std::string>,
                                  std::optional<std::string>, std::int64_t>;
Result<RepeatBodyStep> read_repeat_body_step_row(const Row& row);

// 0 the iteration index (integer), 1 its status (text), 2 its output JSON and 3 its
// error message (optional texts).
using RepeatIteration = std::tuple<std::int64_t, std::string, std::optional<std::string>,
                                   std::optional<std::string>>;
Result<RepeatIteration> read_repeat_iteration_row(const Row& row);

}  // namespace tovik::store
