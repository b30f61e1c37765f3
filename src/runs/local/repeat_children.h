#pragma once
// Which repeated group a step run belongs to, when it ran one body step of a group.

#include <optional>
#include <string>
#include <string_view>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::runs {

struct RepeatBodyStep {
    std::string group_worker_step_id;  // the worker step of the `repeat_items` group
    std::string body_step_id;
};

// Nothing when the step run is not a body child of a `repeat_items` group of the run;
// other store failures as their text. Reads on the caller's connection.
Result<std::optional<RepeatBodyStep>> repeat_body_step_of_step_run(store::Database& connection,
                                                                   std::string_view step_run_id,
                                                                   std::string_view run_id);

}  // namespace tovik::runs
